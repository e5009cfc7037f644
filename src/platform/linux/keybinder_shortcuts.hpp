#pragma once
// System-wide shortcuts through an X11 key grab (keybinder). Needs GTK initialised on X11.

#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

// "CmdOrCtrl+Shift+K" -> "<Control><Shift>k", in the front end's accelerator grammar
// (modifiers CmdOrCtrl, Super, Alt, Shift, then one key name).
std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator);

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts();
  ~KeybinderShortcuts() override;

  // On the UI thread.
  std::expected<void, std::string> register_accelerator(
      const std::string& accelerator, std::function<void(KeyState state)> action) override;
  std::expected<void, std::string> unregister_all() override;

 private:
  std::vector<std::string> bound_;
};

}  // namespace kelpa::platform::linux_desktop
