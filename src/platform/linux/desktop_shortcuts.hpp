#pragma once
// The shortcut facility this session offers.

#include <memory>
#include <string>

#include "platform/global_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

// The desktop's shortcut service where the session bus offers one (it catches keys whatever
// window has the focus), else the X11 key grab. `description` is what the desktop shows beside
// the shortcut. Once, on the UI thread, after the display is open.
std::unique_ptr<GlobalShortcuts> desktop_shortcuts(const std::string& app_id,
                                                   std::string description);

}  // namespace kelpa::platform::linux_desktop
