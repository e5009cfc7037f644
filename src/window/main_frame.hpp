#pragma once
// Whether the main window's remembered frame may be restored on the monitors there are now.

#include <span>

#include "app/settings.hpp"
#include "shell/geometry.hpp"

namespace kelpa::window {

// True when the frame's top-left corner lies within some work area, with a margin of 40
// pixels to the left, 20 above, and at least 80 and 40 pixels of the work area to its right
// and below (64-bit arithmetic, so no monitor layout can overflow it).
bool main_frame_fits(const app::MainFrame& frame, std::span<const shell::PhysicalRect> work_areas);

}  // namespace kelpa::window
