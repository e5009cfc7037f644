/*
 * Schedules one malloc_trim, a second after the first call, through a GLib timeout that removes
 * itself after running.
 */
#include "platform/linux/shell/start_up_memory.hpp"

#include <glib.h>
#include <malloc.h>

namespace kelpa::platform::linux_desktop {

void trim_heap_after_first_load() {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  g_timeout_add_seconds(
      1,
      +[](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace kelpa::platform::linux_desktop
