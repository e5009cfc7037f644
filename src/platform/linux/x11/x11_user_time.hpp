#pragma once
// mutter 43 (on X11, and over XWayland on its Wayland session) gives a window that maps the focus
// only when the time it tells is no older than the user's last input anywhere, and answers a
// refusal with nothing. GTK 3 tells a realised window the time of its own last input, older than
// the focused window's, and keys typed while the window was on its way (the user typing at once
// after the shortcut) come later than any time it could tell. The window tells the X server's
// time now, and asks again while the focus has not come. Pinned by
// QuickBarUnderStrictFocusTest.TheBarTakesTheKeyboardFromTheWindowThatHadIt and
// MutterWaylandTest.TheBarOpenedByItsShortcutTakesTheKeyboardFromTheMainWindow. Remove this when
// mutter weighs a mapped window's user time against the input before its map request only.

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop::x11_user_time {

// True when the window manager names `window` its active window (_NET_ACTIVE_WINDOW); false
// off X11.
bool is_active_window(GdkWindow* window);

// The later of `asked` (the user's event, 0 when not known) and the X server's time now, for a
// window on X11; `asked` unchanged elsewhere.
guint32 user_time_now(GdkWindow* window, guint32 asked);

// A window mapped for the user's action asks again, every 400 ms up to four times, while it has
// neither had a focus-in since nor become the manager's active window: a key that came between
// the time it gave and the manager's answer was the user's last, and the manager refused it for
// that. Asked again while asking, the count starts over.
void ask_focus_again_until_given(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop::x11_user_time
