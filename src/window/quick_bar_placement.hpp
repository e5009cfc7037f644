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
// Kept clear on each side where the work area is too narrow for the bar's own width (logical).
inline constexpr double kQuickBarSideMargin = 8;
inline constexpr double kQuickBarMinWidth = 320;

// The bar's width in logical pixels on a work area (physical pixels) of this scale: 680, or
// what the work area holds with a margin each side where that is less (a 1280-pixel screen at
// scale 2 is 640 logical pixels wide), never below 320.
double quick_bar_width(const shell::PhysicalRect& work_area, double scale);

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
