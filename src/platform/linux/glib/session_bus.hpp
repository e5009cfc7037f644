#pragma once
// The session bus connection that the tray and the notifications share.

#include <chrono>

namespace kelpa::platform::linux_desktop {

// Sends what is still queued on the session bus (the answer to the menu call that asked to
// quit, for one), waiting at most `limit`. For the moment before the process ends.
void flush_session_bus(std::chrono::milliseconds limit);

}  // namespace kelpa::platform::linux_desktop
