#pragma once
// wlroots compositors (sway 1.7 and later) leave an X11 window's request for the focus to their
// own rule, which by default only marks the window urgent, but give the focus to a window they
// map. A shown window that is to take the focus there is mapped again. Pinned by
// SwayTest.ATrayClickOnTheShownPopoverWithoutTheFocusGivesItTheFocus; it can go once the
// program talks to such compositors through their own activation protocol.

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop {

// True when `window` is on an X11 screen that a wlroots compositor manages.
bool focus_requests_ignored(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop
