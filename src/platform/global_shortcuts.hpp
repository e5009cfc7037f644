#pragma once
// System-wide keyboard shortcuts.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/user_activation.hpp"

namespace kelpa::platform {

enum class KeyState { pressed, released };

// One press or release of a shortcut, with what the desktop gave to let a window shown for it
// take the focus.
struct KeyEvent {
  KeyState state = KeyState::pressed;
  shell::UserActivation activation;
};

// Why a shortcut is not bound: the facility's text, whether the user turned it down on the
// desktop (where the desktop failed, another facility may still bind it), and whether a newer
// registration took its place before the desktop answered.
struct ShortcutRefusal {
  std::string reason;
  bool by_user = false;
  bool superseded = false;
};

// The reason of a refusal marked superseded.
inline constexpr std::string_view kSupersededShortcut = "a newer shortcut took its place";

using BindingOutcome = std::expected<void, ShortcutRefusal>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Binds `accelerator` as the front end writes it ("Alt+Shift+Space") to `action`. `done`
  // gets the binding's outcome once, on the UI thread: during the call where the facility
  // knows it at once, later where the desktop answers later (it may ask the user first). A
  // binding dropped before its outcome is known (by unregister_all or the next registration)
  // reports a refusal marked superseded as it is dropped. It fails when the text does not parse or
  // the desktop refuses the combination (another program holds it); the text says which. `action`
  // runs on the UI thread.
  virtual void register_accelerator(const std::string& accelerator,
                                    std::function<void(const KeyEvent& key)> action,
                                    std::function<void(BindingOutcome outcome)> done) = 0;
  // Drops every shortcut of the program.
  virtual std::expected<void, std::string> unregister_all() = 0;
  // False where the desktop gives the program no system-wide shortcut at all: every
  // registration fails there, whatever the keys.
  virtual bool available() { return true; }
};

}  // namespace kelpa::platform
