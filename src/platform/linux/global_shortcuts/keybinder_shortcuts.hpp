#pragma once
// System-wide shortcuts through an X11 key grab (keybinder), where the desktop has no shortcut
// service. Without GTK on an X11 display every registration fails with kNoKeyGrabs.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

inline constexpr std::string_view kNoKeyGrabs =
    "global shortcuts need the desktop's shortcut service or an X11 session, and this desktop "
    "offers neither";

// "CmdOrCtrl+Shift+K" -> "<Control><Shift>k", in the front end's accelerator grammar
// (modifiers CmdOrCtrl, Super, Alt, Shift, then one key name).
std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator);

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts();
  ~KeybinderShortcuts() override;

  // On the UI thread; the outcome is known at once. A press carries its X event's time.
  void register_accelerator(const std::string& accelerator,
                            std::function<void(const KeyEvent& key)> action,
                            std::function<void(BindingOutcome outcome)> done) override;
  std::expected<void, std::string> unregister_all() override;
  // False without an X11 display (Wayland without XWayland): nothing to grab keys from.
  bool available() override;

 private:
  std::expected<void, std::string> bind(const std::string& accelerator,
                                        std::function<void(const KeyEvent& key)> action);

  std::vector<std::string> bound_;
  bool initialised_ = false;
};

}  // namespace kelpa::platform::linux_desktop
