#include "platform/linux/gtk/wayland_decorations.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace kelpa::platform::linux_desktop::wayland_decorations {
namespace {

// After GTK's own realize, which announces the compositor's decorations.
void on_realized(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk != nullptr && GDK_IS_WAYLAND_WINDOW(gdk)) gdk_wayland_window_announce_csd(gdk);
#else
  (void)widget;
#endif
}

}  // namespace

void keep_undecorated(GtkWindow* window) {
  if (gtk_window_get_decorated(window)) return;
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realized), nullptr);
}

}  // namespace kelpa::platform::linux_desktop::wayland_decorations
