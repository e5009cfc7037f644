#pragma once
// WebKitGTK 2.4x shows a page's title tooltips as the view's own GTK tooltip. When the text
// changes while one is shown (the pointer left on another element after the page changed under
// it), GTK 3 keeps the old tooltip's place for the new text, which can then run past the
// screen's edge. Each new text is shown as a new tooltip, placed inside the screen. Seen after
// the popover's Expand; it can go with GTK 4.

#include <webkit2/webkit2.h>

namespace kelpa::platform::linux_desktop {

// Once for the view's life.
void place_each_tooltip_afresh(WebKitWebView* view);

}  // namespace kelpa::platform::linux_desktop
