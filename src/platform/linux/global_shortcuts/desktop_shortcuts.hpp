#pragma once
// The shortcut facility this session offers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

// True on a Wayland session, where an X11 key grab sees the keys only while a window of X11 has
// the focus: the session's type when it says one ("wayland", "x11"), else whether a Wayland
// display is named; always without an X11 display.
bool is_wayland_session(std::string_view session_type, std::string_view wayland_display,
                        bool x11_display);

// On a Wayland session, the desktop's shortcut service (it catches keys whatever window has the
// focus) where the session bus offers one; on an X11 session, or where the service fails or
// binds no keys for any reason but the user's own refusal, the X11 key grab wherever an X11
// display is there. Giving way is said once, through `say`.
class SessionShortcuts final : public GlobalShortcuts {
 public:
  // `service`: the desktop's shortcut service, or null; `grab`: the X11 key grab.
  SessionShortcuts(std::unique_ptr<GlobalShortcuts> service, std::unique_ptr<GlobalShortcuts> grab,
                   std::function<void(const std::string& line)> say);

  void register_accelerator(const std::string& accelerator,
                            std::function<void(const KeyEvent& key)> action,
                            std::function<void(BindingOutcome outcome)> done) override;
  std::expected<void, std::string> unregister_all() override;
  bool available() override;

 private:
  std::unique_ptr<GlobalShortcuts> service_;
  std::unique_ptr<GlobalShortcuts> grab_;
  std::function<void(const std::string&)> say_;
  bool service_given_up_ = false;
  std::uint64_t registration_ = 0;  // the latest registration's number; older ones report nothing
};

// The facility of this session, as above. `description` is what the desktop shows beside the
// shortcut. Once, on the UI thread, after the display is open.
std::unique_ptr<GlobalShortcuts> desktop_shortcuts(const std::string& app_id,
                                                   std::string description);

}  // namespace kelpa::platform::linux_desktop
