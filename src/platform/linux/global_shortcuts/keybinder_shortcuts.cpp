/*
 * Binds global shortcuts through keybinder's X11 key grab. An accelerator is turned into
 * keybinder's "<Control><Shift>k" form, and a heap Binding holding the action goes to keybinder
 * with drop_binding to free it. The key string is kept so unregister_all can unbind it. Presses
 * run the action inside the keyboard hold, which is made ready after a successful bind.
 */
#include "platform/linux/global_shortcuts/keybinder_shortcuts.hpp"

#include <keybinder.h>

#include <utility>

#include "platform/linux/global_shortcuts/accelerator_keys.hpp"
#include "platform/linux/global_shortcuts/keys_after_shortcut.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

struct Binding {
  std::function<void(const KeyEvent&)> action;
};

void on_key(const char*, void* data) {
  // The grabbed key's own time lets the window it shows take the focus.
  KeyEvent key{KeyState::pressed, {.time = keybinder_get_current_event_time(), .token = {}}};
  keys_after_shortcut::keyboard_hold().around([&] { static_cast<Binding*>(data)->action(key); });
}

void drop_binding(void* data) { delete static_cast<Binding*>(data); }

}  // namespace

std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator) {
  auto keys = read_accelerator(accelerator);
  if (!keys) return std::unexpected(keys.error());
  std::string out;
  // Modifiers come out in one fixed order, so "CmdOrCtrl+Shift+K" gives "<Control><Shift>k".
  if (keys->control) out += "<Control>";
  if (keys->super) out += "<Super>";
  if (keys->alt) out += "<Alt>";
  if (keys->shift) out += "<Shift>";
  return out + keys->keysym;
}

KeybinderShortcuts::KeybinderShortcuts() = default;

KeybinderShortcuts::~KeybinderShortcuts() { (void)unregister_all(); }

void KeybinderShortcuts::register_accelerator(const std::string& accelerator,
                                              std::function<void(const KeyEvent& key)> action,
                                              std::function<void(BindingOutcome outcome)> done) {
  auto bound = bind(accelerator, std::move(action));
  if (!bound) {
    // The false field means no failure here is reported as the user's own refusal. done is called
    // before this returns, in both outcomes.
    done(std::unexpected(ShortcutRefusal{bound.error(), false}));
    return;
  }
  done({});
}

std::expected<void, std::string> KeybinderShortcuts::bind(
    const std::string& accelerator, std::function<void(const KeyEvent& key)> action) {
  // The accelerator is parsed before the display check, so grammar errors are reported even where
  // no grab is possible.
  auto keystring = keybinder_accelerator(accelerator);
  if (!keystring) return std::unexpected(keystring.error());
  // Keys are grabbed from the X server; a session without one (Wayland without XWayland, no
  // display at all) has nothing to grab from.
  if (!available()) return std::unexpected(std::string(kNoKeyGrabs));
  // keybinder is initialised lazily, once, on the first bind that gets this far.
  if (!initialised_) {
    keybinder_init();
    initialised_ = true;
  }
  auto* binding = new Binding{std::move(action)};
  if (!keybinder_bind_full(keystring->c_str(), &on_key, binding, &drop_binding)) {
    delete binding;
    return std::unexpected(
        std::string("the desktop refused the key combination; another program may hold it"));
  }
  bound_.push_back(*keystring);
  keys_after_shortcut::keyboard_hold().make_ready();
  return {};
}

std::expected<void, std::string> KeybinderShortcuts::unregister_all() {
  // Unbinds by key string and empties the list; success is reported in every case.
  for (const std::string& keystring : bound_) keybinder_unbind_all(keystring.c_str());
  bound_.clear();
  return {};
}

bool KeybinderShortcuts::available() { return keybinder_supported() != FALSE; }

}  // namespace kelpa::platform::linux_desktop
