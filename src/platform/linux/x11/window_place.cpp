/*
 * Decides which configure events tell a window's real place when a manager may frame it. in_frame
 * asks X11 whether the window's parent is the root. tells_place trusts a synthetic event for a
 * visible window, and a real one only for an unframed window on screen. unframed_origin reads
 * GDK's origin only when there is no frame.
 */
#include "platform/linux/x11/window_place.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop::window_place {

bool in_frame(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  // Trapped: a failed query leaves found at 0, and the window counts as unframed.
  const Status found = XQueryTree(display, GDK_WINDOW_XID(gdk), &root, &parent, &children, &count);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  if (children != nullptr) XFree(children);
  return found != 0 && parent != root;
#else
  (void)window;
  return false;
#endif
}

bool tells_place(GtkWindow* window, const GdkEventConfigure& event, bool on_screen) {
  // Trusted even before mapping, as long as the window is visible.
  if (event.send_event != 0) return gtk_widget_get_visible(GTK_WIDGET(window)) != 0;
  return on_screen && !in_frame(window);
}

std::optional<std::pair<int, int>> unframed_origin(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // No place for a framed window or one with no GdkWindow yet.
  if (gdk == nullptr || in_frame(window)) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);  // where configure events put it too: the client's corner
  return std::pair{x, y};
}

}  // namespace kelpa::platform::linux_desktop::window_place
