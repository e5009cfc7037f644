#pragma once
// The scripts every web view gets at document start, top frame only. The bridge script runs
// in an isolated world that page script can't see, holds the view's token and talks to the
// native side; the page half defines window.__KELPA_IPC__ and reaches the bridge through DOM
// events carrying JSON text (the only values that cross between worlds).

#include <string>
#include <string_view>

namespace kelpa::platform::linux_desktop {

inline constexpr const char* kBridgeWorld = "kelpa-bridge";
inline constexpr const char* kBridgeHandler = "kelpa";

// The isolated world's script for a web view with this token.
std::string bridge_world_script(std::string_view token);

// The page world's half: invoke(command, args) and listen(event, handler).
std::string_view page_bridge_script();

// Script for the isolated world that hands one event message to the page.
std::string deliver_event_script(std::string_view event_message);

}  // namespace kelpa::platform::linux_desktop
