#pragma once
// System-wide keyboard shortcuts.

#include <expected>
#include <functional>
#include <string>

namespace kelpa::platform {

enum class KeyState { pressed, released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // `accelerator` as the front end writes it ("Alt+Shift+Space"). Fails when it does not
  // parse or the desktop refuses the combination (another program holds it); the text says
  // which. `action` runs on the UI thread.
  virtual std::expected<void, std::string> register_accelerator(
      const std::string& accelerator, std::function<void(KeyState state)> action) = 0;
  // Drops every shortcut of the program.
  virtual std::expected<void, std::string> unregister_all() = 0;
  // False where the desktop gives the program no system-wide shortcut at all: every
  // registration fails there, whatever the keys.
  virtual bool available() { return true; }
  // Where the desktop answers a registration later (a shortcut service that may ask the user
  // first), its refusal of the last registration reaches `handler` on the UI thread, with the
  // reason. A facility that answers at once never calls it.
  virtual void set_later_refusal_handler(std::function<void(std::string reason)> handler) {
    (void)handler;
  }
};

}  // namespace kelpa::platform
