#pragma once
// sway 1.7 (wlroots 0.15) leaves an X11 window's request for the focus to its own rule, which by
// default only marks the window urgent, but gives the focus to a window it maps: a shown window
// that is to take the focus there is mapped again. Pinned by
// SwayTest.ATrayClickOnTheShownPopoverWithoutTheFocusGivesItTheFocus. Remove this when the
// program reaches sway over Wayland itself with an activation token, or sway's rule gives
// XWayland windows the focus they ask for.

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop::wlroots_focus {

// Maps `window` again when it is on screen without the focus (`focused`, `on_screen`) on an X11
// screen that a wlroots compositor manages; else leaves it. Before the focus is asked for.
void map_again_to_take_focus(GtkWindow* window, bool focused, bool on_screen);

}  // namespace kelpa::platform::linux_desktop::wlroots_focus
