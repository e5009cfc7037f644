#include "platform/linux/x11_user_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop {

guint32 user_time_now(GdkWindow* window, guint32 asked) {
#ifdef GDK_WINDOWING_X11
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return asked;
  const guint32 now = gdk_x11_get_server_time(window);
  // X times wrap around: "later" is within half the range ahead.
  if (asked == 0 || static_cast<gint32>(now - asked) > 0) return now;
#else
  (void)window;
#endif
  return asked;
}

}  // namespace kelpa::platform::linux_desktop
