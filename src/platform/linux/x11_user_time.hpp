#pragma once
// The time a window shown for the user's action tells the X11 window manager. A manager that
// guards the focus (mutter, on X11 and over XWayland) gives a window the focus only when its time
// is no older than the user's last input anywhere: keys typed while the window was on its way
// (the user typing at once after the shortcut) would otherwise keep it from the keyboard.

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop {

// The later of `asked` (the user's event, 0 when not known) and the X server's time now, for a
// window on X11; `asked` unchanged elsewhere.
guint32 user_time_now(GdkWindow* window, guint32 asked);

// A window mapped for the user's action asks again, a few times over two seconds, while it has
// not got the focus: a key that came between the time it gave and the manager's answer was the
// user's last, and the manager refused it for that.
void ask_focus_again_until_given(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop
