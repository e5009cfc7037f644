#pragma once
// What the tray shows for the timer's state: tooltip, title and icon.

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

#include <cstdint>

#include "app/timer_view.hpp"

namespace kelpa::app {

// "h:mm:ss" of whole seconds: hours not wrapped at 24; NaN and negatives give 0:00:00,
// values beyond 64 bits saturate.
std::string format_elapsed_long(double ms);
// "h:mm": the long form cut before its last colon.
std::string format_elapsed_short(double ms);

// What the tray calls the running or paused timer.
std::string timer_label(const std::optional<Named>& activity, bool personal,
                        const std::optional<Named>& project, const std::optional<Named>& ticket,
                        const std::optional<Named>& todo);

// The look of a ready tray with a typed view; `received_at` and `now` are Unix milliseconds.
TrayLook tray_look_for_view(const TimerView& view, std::int64_t received_at, std::int64_t now);

}  // namespace kelpa::app
