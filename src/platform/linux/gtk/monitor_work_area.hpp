#pragma once
// The part of a monitor that windows may use, in device pixels: every window's placement reads
// it (shell::MonitorInfo::work_area), and work_area_fit holds sizes to it. It answers two
// desktops' figures:
// - GDK (3.24) gives the work area in logical pixels rounded down, so at scale 2 a panel 29 device
//   pixels tall leaves a work area that starts at 28 and a window placed at its edge covers the
//   panel's last line. The X11 desktop's own figure (_NET_WORKAREA) is read in device pixels
//   instead. Pinned by WindowSizesProgramTest.EveryWindowOpensWithinTheWorkArea (its
//   Scale2UnderAnOddPanel case). Remove this when GDK gives the work area in device pixels.
// - sway (1.7) publishes no work area to its XWayland windows: its bars are left out as sway
//   reports them on its IPC socket. Pinned by SwayTest.TheFullPopoverFitsTheOutputsUsableArea.
//   Remove this when sway sets _NET_WORKAREA for XWayland.

#include <gdk/gdk.h>

#include "shell/geometry.hpp"

namespace kelpa::platform::linux_desktop {

shell::PhysicalRect monitor_work_area(GdkMonitor* monitor);

// The same in GDK's logical pixels, rounded inward.
GdkRectangle logical_work_area(GdkMonitor* monitor);

}  // namespace kelpa::platform::linux_desktop
