#pragma once
// openbox (3.6) and KWin (5.27) map a window whose frame is larger than the work area with that
// frame partly off it, where the user can't reach its edges: the first size is held to the work
// area the window opens in, and a frame still too large once it is on screen (its size is known
// only then) is made smaller and moved inside. Pinned by
// WindowSizesProgramTest.EveryWindowOpensWithinTheWorkArea and WorkAreaFit.*. Remove this when
// the window managers here hold a new window's frame to the work area themselves.

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "shell/window_definition.hpp"

namespace kelpa::platform::linux_desktop::work_area_fit {

// A size in GTK pixels.
using Size = std::pair<int, int>;

// What a frame too large for its work area is changed to.
struct Fitted {
  Size size;
  // The least size, lowered to the new size where it was above it; none when it stays.
  std::optional<Size> least;
  // The frame's new corner (GTK moves the frame, not the client).
  int x = 0;
  int y = 0;
  bool operator==(const Fitted&) const = default;
};

// None when `frame` fits in `work`; else the inner `size` less what the frame is too large by
// (1 at least), and the corner that puts the frame inside.
std::optional<Fitted> fit(const GdkRectangle& frame, const GdkRectangle& work, Size size,
                          std::optional<Size> least);

// The work area (GTK pixels) of the monitor a window opens on: where it is asked to be, the
// pointer's for a centred one, else the primary monitor's; unbounded when there is none.
GdkRectangle opening_work_area(GtkWindow* window, const shell::WindowDefinition& definition);

// The work area of the monitor the window is on, and its frame; none without a monitor.
std::optional<std::pair<GdkRectangle, GdkRectangle>> work_area_and_frame(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop::work_area_fit
