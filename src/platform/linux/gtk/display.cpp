#include "platform/linux/gtk/display.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <signal.h>

#include <cstdlib>
#include <initializer_list>

namespace kelpa::platform::linux_desktop {

namespace {

// Asked to stop before the main loop ran: it ends as soon as it begins.
bool g_stop_asked = false;

}  // namespace

void quit_on_signals() {
  // Ctrl+C in a terminal, a logout or `kill`: the main loop ends, and the program quits as from
  // its menu, finishing the writes it has begun, instead of dying in the middle of one. A signal
  // that comes during start-up is answered once start-up is done.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer) -> gboolean {
          g_stop_asked = true;
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

bool init_display(int& argc, char**& argv) {
  // X11 first, where windows can be placed by the tray icon and keys grabbed; what the program
  // starts inherits the same order.
  setenv("GDK_BACKEND", "x11,wayland", 0);
  return gtk_init_check(&argc, &argv) != FALSE;
}

bool desktop_places_windows() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

void run_main_loop() {
  if (!g_stop_asked) gtk_main();
}

void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace kelpa::platform::linux_desktop
