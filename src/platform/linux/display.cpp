#include "platform/linux/display.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <signal.h>

#include <cstdlib>
#include <initializer_list>

namespace kelpa::platform::linux_desktop {

bool init_display(int& argc, char**& argv) {
  // X11 first, where windows can be placed by the tray icon and keys grabbed; what the program
  // starts inherits the same order.
  setenv("GDK_BACKEND", "x11,wayland", 0);
  if (gtk_init_check(&argc, &argv) == FALSE) return false;
  // Ctrl+C in a terminal, a logout or `kill`: the main loop ends, and the program quits as from
  // its menu, finishing the writes it has begun, instead of dying in the middle of one. A signal
  // that comes during start-up is answered once the loop runs.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  return true;
}

bool desktop_places_windows() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

void run_main_loop() { gtk_main(); }

void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace kelpa::platform::linux_desktop
