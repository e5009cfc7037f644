#include "platform/linux/display.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "platform/linux/web_shell.hpp"

namespace kelpa::platform::linux_desktop {

bool init_display(int& argc, char**& argv) {
  prefer_x11_backend();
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

void run_main_loop() { gtk_main(); }

void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace kelpa::platform::linux_desktop
