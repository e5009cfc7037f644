#pragma once
// The scripts a web view gets at document start, top frame only, on the pages of the origins
// its window's capabilities name. The bridge script runs
// in an isolated world that page script can't see, holds the view's token and talks to the
// native side; the page half defines window.__KELPA_IPC__ and reaches the bridge through DOM
// events carrying JSON text (the only values that cross between worlds).

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/access_control.hpp"

namespace kelpa::platform::linux_desktop {

inline constexpr const char* kBridgeWorld = "kelpa-bridge";
inline constexpr const char* kBridgeHandler = "kelpa";

// The isolated world's script for a web view with this token.
std::string bridge_world_script(std::string_view token);

// The page world's half: invoke(command, args) and listen(event, handler).
std::string_view page_bridge_script();

// Script for the isolated world that hands one event message to the page.
std::string deliver_event_script(std::string_view event_message);

// The pages the bridge is injected into for a window: WebKit user-script patterns of the
// origins its capabilities name ("kelpa-app://localhost/*" for local ones). WebKit's patterns
// carry no port, so a remote origin matches on its scheme and host; admission still checks the
// whole origin. Empty when no capability names the window.
std::vector<std::string> bridge_page_patterns(const shell::AccessControl& access,
                                              std::string_view window_label);

// Adds both scripts, for the top frame of pages matching `pages` only; with no pages, none.
void add_bridge_scripts(WebKitUserContentManager* content, std::string_view token,
                        const std::vector<std::string>& pages);

}  // namespace kelpa::platform::linux_desktop
