/*
 * Computes the popover's position in physical pixels. fit_to_monitor pulls an existing window back
 * into a monitor's work area, and anchored_position picks a first position from the tray icon or
 * the panel edge. Coordinates widen to 64-bit or double before any addition.
 */
#include "window/popover_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/int32_clamp.hpp"

namespace kelpa::window {

std::optional<shell::PhysicalPosition> fit_to_monitor(std::int32_t x, std::int32_t y,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::span<const MonitorRect> monitors) {
  const std::int64_t left = x;
  const std::int64_t top = y;
  const std::int64_t right = left + width;
  const std::int64_t bottom = top + height;
  const MonitorRect* chosen = nullptr;
  std::uint64_t chosen_area = 0;
  for (const auto& m : monitors) {
    const std::int64_t bx = m.bounds.x;
    const std::int64_t by = m.bounds.y;
    const std::int64_t ow = std::min(bx + m.bounds.width, right) - std::max(bx, left);
    const std::int64_t oh = std::min(by + m.bounds.height, bottom) - std::max(by, top);
    // A window that only touches a monitor's edge overlaps it by zero and counts as not
    // overlapping.
    if (ow <= 0 || oh <= 0) continue;
    // Each side fits in 32 bits unsigned, so the product fits in 64 unsigned.
    const std::uint64_t area = static_cast<std::uint64_t>(ow) * static_cast<std::uint64_t>(oh);
    if (chosen == nullptr || area >= chosen_area) {
      chosen = &m;
      chosen_area = area;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const auto& w = chosen->work_area;
  const std::int64_t wx = w.x;
  const std::int64_t wy = w.y;
  // A window left of the work area moves right to its edge. Otherwise it moves left until its
  // right edge fits, but never left of wx, so a window wider than the work area keeps to its left
  // edge. For example, with wx 0, a width of 1920 and a 340-wide window at x 1800: min(1800, 1580)
  // gives 1580.
  const std::int64_t nx = left < wx ? wx : std::min(left, std::max(wx, wx + w.width - width));
  const std::int64_t ny = top < wy ? wy : std::min(top, std::max(wy, wy + w.height - height));
  // Both lie between the work area's edge and the window's own coordinate: 32-bit values.
  return shell::PhysicalPosition{static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)};
}

shell::PhysicalPosition anchored_position(const std::optional<FloatRect>& anchor, double w,
                                          double h, const MonitorRect& monitor, double margin) {
  const auto& work_area = monitor.work_area;
  const double wx = work_area.x;
  const double wy = work_area.y;
  const double right = wx + work_area.width;
  const double bottom = wy + work_area.height;
  double x = 0;
  double y = 0;
  if (anchor) {
    x = anchor->x + anchor->width * 0.5 - w * 0.5;
    // For example, with a work area spanning 0 to 1040, the middle is 520; an icon at y 0 lies
    // above it, so the popover goes below the icon.
    if (wy + work_area.height * 0.5 > anchor->y)
      y = anchor->y + anchor->height + margin;
    else
      y = anchor->y - h - margin;
  } else {
    // 64 bits: a work area may reach past the 32-bit range of a monitor's far edge.
    const auto& b = monitor.bounds;
    const bool top = work_area.y > b.y;
    const bool bottom_edge = static_cast<std::int64_t>(work_area.y) + work_area.height <
                             static_cast<std::int64_t>(b.y) + b.height;
    const bool left = work_area.x > b.x;
    x = left && !top && !bottom_edge ? wx + margin : right - w - margin;
    y = top ? wy + margin : bottom - h - margin;
  }
  const double x_low = wx + margin;
  // Clamping comes last, so an icon-centred x still keeps the margin on both sides. When the
  // window is wider than that space, x_low wins. Vertically no margin is kept.
  x = std::min(std::max(x, x_low), std::max(x_low, right - w - margin));
  y = std::min(std::max(y, wy), std::max(wy, bottom - h));
  return {util::round_to_int32(x), util::round_to_int32(y)};
}

}  // namespace kelpa::window
