#pragma once
// The part of a monitor that windows may use, in device pixels. GDK gives it in logical pixels
// rounded down, so at scale 2 a panel 29 device pixels tall leaves a work area that starts at 28
// and a window placed at its edge covers the panel's last line; the X11 desktop's own figure
// (_NET_WORKAREA) is read in device pixels instead. Over sway's XWayland, which publishes no work
// area, its bars are left out as sway reports them on its IPC socket.

#include <gdk/gdk.h>

#include "shell/geometry.hpp"

namespace kelpa::platform::linux_desktop {

shell::PhysicalRect monitor_work_area(GdkMonitor* monitor);

// The same in GDK's logical pixels, rounded inward.
GdkRectangle logical_work_area(GdkMonitor* monitor);

}  // namespace kelpa::platform::linux_desktop
