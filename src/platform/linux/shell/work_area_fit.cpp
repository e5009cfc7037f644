/*
 * Works out how a window's frame is made to fit its monitor's work area. fit takes the frame and
 * work rectangles with the inner size, and returns a smaller inner size, a lowered least size and
 * a clamped position, or nothing when the frame already fits. opening_work_area picks the work
 * area for a window about to open, from its definition's position, from the pointer when it is
 * centred, or else from the primary or first monitor. work_area_and_frame measures a window
 * already realized.
 */
#include "platform/linux/shell/work_area_fit.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/linux/gtk/monitor_work_area.hpp"
#include "util/int32_clamp.hpp"

namespace kelpa::platform::linux_desktop::work_area_fit {

std::optional<Fitted> fit(const GdkRectangle& frame, const GdkRectangle& work, Size size,
                          std::optional<Size> least) {
  const int too_wide = frame.width - work.width;
  const int too_tall = frame.height - work.height;
  // A frame that fits in both directions needs no change.
  if (too_wide <= 0 && too_tall <= 0) return std::nullopt;
  Fitted fitted;
  // The inner size shrinks by what the frame overflows, never below 1: a frame 1300 wide in a work
  // area 1200 wide takes an inner width of 1280 down to 1180.
  fitted.size = {std::max(1, size.first - std::max(0, too_wide)),
                 std::max(1, size.second - std::max(0, too_tall))};
  // A least size above the new size is lowered to it, or it would hold the window oversized.
  if (least && (least->first > fitted.size.first || least->second > fitted.size.second))
    fitted.least = Size{std::min(least->first, fitted.size.first),
                        std::min(least->second, fitted.size.second)};
  const int fitted_width = std::min(frame.width, work.width);
  const int fitted_height = std::min(frame.height, work.height);
  // fitted_width is at most work.width, so the upper bound never falls below work.x.
  fitted.x = std::clamp(frame.x, work.x, work.x + work.width - fitted_width);
  fitted.y = std::clamp(frame.y, work.y, work.y + work.height - fitted_height);
  return fitted;
}

GdkRectangle opening_work_area(GtkWindow* window, const shell::WindowDefinition& definition) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  if (definition.position) {
    monitor =
        gdk_display_get_monitor_at_point(display, util::round_to_int32(definition.position->x),
                                         util::round_to_int32(definition.position->y));
  } else if (definition.centered) {
    // GTK centres a window on the monitor the pointer is on.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  // With no monitor or an empty work area, the area is so large that nothing overflows it.
  GdkRectangle work{0, 0, INT32_MAX, INT32_MAX};
  if (monitor != nullptr) work = logical_work_area(monitor);
  if (work.width <= 0 || work.height <= 0) work = {0, 0, INT32_MAX, INT32_MAX};
  return work;
}

std::optional<std::pair<GdkRectangle, GdkRectangle>> work_area_and_frame(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk != nullptr
                            ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)
                            : nullptr;
  if (monitor == nullptr) return std::nullopt;
  const GdkRectangle work = logical_work_area(monitor);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return std::pair{work, frame};
}

}  // namespace kelpa::platform::linux_desktop::work_area_fit
