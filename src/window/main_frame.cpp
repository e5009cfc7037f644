/*
 * Checks a remembered main-window corner against each work area in turn, accepting the first area
 * that holds it.
 */
#include "window/main_frame.hpp"

#include <cstdint>

namespace kelpa::window {

bool main_frame_fits(const app::MainFrame& frame, std::span<const shell::PhysicalRect> work_areas) {
  const std::int64_t x = frame.x;
  const std::int64_t y = frame.y;
  for (const auto& w : work_areas) {
    const std::int64_t wx = w.x;
    const std::int64_t wy = w.y;
    // For an area at x 0 with width 1920, any x from -40 to 1839 passes.
    if (x >= wx - 40 && y >= wy - 20 && x < wx + std::int64_t{w.width} - 80 &&
        y < wy + std::int64_t{w.height} - 40)
      return true;
  }
  return false;
}

}  // namespace kelpa::window
