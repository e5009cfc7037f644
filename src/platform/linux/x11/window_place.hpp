#pragma once
// KWin (5.27) puts every window it shows into a new frame of its own, and a real configure event's
// corner is relative to that frame, which may itself not be placed yet: GDK makes it absolute with
// the frame where it is at that moment, often the screen's corner. Only the manager's own
// (synthetic) events tell where such a window is. Pinned by
// WebViewTest.MovesAreToldOnlyOnceTheWindowManagerHasPutTheWindowOnScreen and the kwin cases of
// PanelProgramTest. Remove this when the windows move to GTK 4, which tells no window its place.

#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace kelpa::platform::linux_desktop::window_place {

// True when a window manager has put the window into a frame of its own (X11 only).
bool in_frame(GtkWindow* window);

// The manager's own event tells the place on the screen, also before the window is mapped; a
// real one only for a window on screen that the manager does not frame.
bool tells_place(GtkWindow* window, const GdkEventConfigure& event, bool on_screen);

// Where a mapped window no manager frames is (GTK pixels): none for a framed one, whose place is
// the one the manager said.
std::optional<std::pair<int, int>> unframed_origin(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop::window_place
