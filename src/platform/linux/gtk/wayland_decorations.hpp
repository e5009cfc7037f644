#pragma once
// GTK 3 (3.24) tells a Wayland compositor that an undecorated window wants the compositor's own
// decorations (server-side, by KDE's decoration protocol), so sway 1.7 draws its title bar and
// border around the popover and the quick bar: the window then comes out taller than the size the
// program held to the output's usable area, and runs past the output. Such a window says it draws
// its own (it draws none). Pinned by
// SwayTest.OnWaylandItselfTheFullPopoverFitsTheOutputsUsableArea. Remove this when GTK leaves an
// undecorated window undecorated on Wayland (GTK 4 does).

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop::wayland_decorations {

// For an undecorated `window`, before it is realised: on a Wayland display, it tells the
// compositor that it decorates itself, once realised.
void keep_undecorated(GtkWindow* window);

}  // namespace kelpa::platform::linux_desktop::wayland_decorations
