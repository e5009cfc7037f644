#include "platform/linux/display.hpp"

#include <gtk/gtk.h>

#include "platform/linux/web_shell.hpp"

namespace kelpa::platform::linux_desktop {

bool init_display(int& argc, char**& argv) {
  prefer_x11_backend();
  return gtk_init_check(&argc, &argv) != FALSE;
}

void run_main_loop() { gtk_main(); }

void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace kelpa::platform::linux_desktop
