#pragma once
// Where a tray host's click is, in device pixels. Hosts differ in the unit they send: some
// device pixels, others the logical pixels of a scaled screen.

#include <cstdint>
#include <optional>

#include "shell/geometry.hpp"

namespace kelpa::platform {

// The screen as it was when the host's call came.
struct ClickScreen {
  double scale = 1;                                // device pixels per logical pixel
  shell::PhysicalRect bounds;                      // all monitors together, device pixels
  std::optional<shell::PhysicalPosition> pointer;  // device pixels; none when unknown
};

// The host's point (x, y) in device pixels: read as device or as logical pixels, whichever puts
// it by the pointer; when the pointer is by neither (a click from the keyboard), read as logical
// when it lies in the logical screen, else as device pixels.
shell::PhysicalPosition tray_click_point(std::int32_t x, std::int32_t y, const ClickScreen& screen);

}  // namespace kelpa::platform
