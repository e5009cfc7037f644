/*
 * Decides whether a tray host's click point was sent in device or logical pixels. It first tries
 * both readings against the pointer and, when neither is near it, checks whether the point lies in
 * the screen's logical extent.
 */
#include "platform/tray_point.hpp"

#include <algorithm>
#include <cmath>

#include "util/int32_clamp.hpp"

namespace kelpa::platform {
namespace {

// How far from the pointer a host may put its point: a large panel icon, logical pixels.
constexpr double kReach = 96;

double distance(double x, double y, const shell::PhysicalPosition& p) {
  return std::hypot(x - p.x, y - p.y);
}

}  // namespace

shell::PhysicalPosition tray_click_point(std::int32_t x, std::int32_t y,
                                         const ClickScreen& screen) {
  const double scale = std::isfinite(screen.scale) && screen.scale > 0 ? screen.scale : 1.0;
  const shell::PhysicalPosition as_device{x, y};
  const shell::PhysicalPosition as_logical{util::round_to_int32(x * scale),
                                           util::round_to_int32(y * scale)};
  // At scale 1, or at the point (0, 0), the two readings agree and there is nothing to choose.
  if (as_device == as_logical) return as_device;
  if (screen.pointer) {
    const double device_off = distance(x, y, *screen.pointer);
    const double logical_off = distance(as_logical.x, as_logical.y, *screen.pointer);
    // kReach is in logical pixels and the distances are in device pixels. Scale 2, host sends
    // (100, 50), pointer at (205, 98): the device reading is about 115 off and the logical reading
    // (200, 100) about 5, both within 192, so the logical reading wins.
    if (std::min(device_off, logical_off) <= kReach * scale)
      return logical_off < device_off ? as_logical : as_device;
  }
  const auto& b = screen.bounds;
  const double left = b.x / scale;
  const double top = b.y / scale;
  const bool in_logical_screen =
      x >= left && y >= top && x < left + b.width / scale && y < top + b.height / scale;
  return in_logical_screen ? as_logical : as_device;
}

}  // namespace kelpa::platform
