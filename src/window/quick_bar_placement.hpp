#pragma once
// The quick bar's geometry and page decisions, kept apart from the windows so they can be
// checked case by case.

#include <optional>
#include <string_view>

#include "shell/geometry.hpp"

namespace kelpa::window {

inline constexpr double kQuickBarWidth = 680;
inline constexpr double kQuickBarMinHeight = 72;
inline constexpr double kQuickBarMaxHeight = 460;

// Centred on the work area, its top edge at 22 % of the work area's height (physical pixels).
// Signed 64-bit arithmetic: a bar wider than the work area lands left of it instead of
// wrapping round to the far right.
shell::PhysicalPosition quick_bar_position(const shell::PhysicalRect& work_area,
                                           const shell::PhysicalSize& bar_outer);

// The height a page asks for, kept within 72 to 460 logical pixels; NaN counts as 72.
double quick_bar_height(double requested);

// True when the bar may keep the page it shows: the quick-bar page ("/quick" or "/quick/",
// any query) on `server`'s origin. A page of another server (the user signed in elsewhere
// since) is loaded again.
bool keeps_quick_bar_page(std::string_view current_url, std::string_view server);

}  // namespace kelpa::window
