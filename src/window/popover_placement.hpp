#pragma once
// The arithmetic of the popover's placement, free of windows: 64-bit, rounded half away from
// zero, and saturated to the 32-bit ranges of positions and sizes.

#include <cstdint>
#include <optional>
#include <span>

#include "shell/geometry.hpp"

namespace kelpa::window {

inline constexpr double kPopoverMargin = 6;  // logical pixels

// One monitor as the fit sees it: its whole area and its work area, physical pixels.
struct MonitorRect {
  shell::PhysicalRect bounds;
  shell::PhysicalRect work_area;
};

// A rectangle in physical pixels, not rounded (a tray icon's, converted from logical units).
struct FloatRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The window rectangle moved into the work area of the monitor whose bounds it overlaps most
// (the later monitor wins a tie); none when it overlaps no monitor.
std::optional<shell::PhysicalPosition> fit_to_monitor(std::int32_t x, std::int32_t y,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::span<const MonitorRect> monitors);

// Where a popover of outer size w × h goes in the monitor's work area: centred on the tray
// icon, below it when the icon's top edge lies above the work area's middle, else above it.
// Without an icon, `margin` inside the work area's corner by the panel, where the tray is: the
// edge where the work area is inset from the monitor (top, else bottom, left, right), at its
// right end (a side's lower end); the bottom-right corner where no edge is inset. Kept
// `margin` from the side edges.
shell::PhysicalPosition anchored_position(const std::optional<FloatRect>& anchor, double w,
                                          double h, const MonitorRect& monitor, double margin);

}  // namespace kelpa::window
