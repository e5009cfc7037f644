#pragma once

#include <optional>
#include <string>

namespace kelpa::app {

// The tray's presentation computed from the published state; all six fields take part in
// its equality.
struct TrayLook {
    std::string tooltip;
    std::optional<std::string> title;
    std::optional<std::string> art;
    bool running = false;
    bool paused = false;
    bool over_budget = false;
    bool operator==(const TrayLook&) const = default;
};

}  // namespace kelpa::app
