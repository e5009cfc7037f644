#pragma once
// WebKitGTK (2.50)'s accelerated drawing, where it hands frames over in shared memory, paints a
// draw of part of the view in the wrong place and leaves that part as the window's background.
// With no compositing manager every window or tooltip that goes away from above the view asks for
// such a draw: the whole view is drawn again instead. Pinned by
// OpaqueScreenProgramTest.EveryWindowIsOpaqueFillsItsCornersAndRepaintsWhatACoverLeft. Remove this
// when the engine draws a part of its view in its place.

#include <webkit2/webkit2.h>

namespace kelpa::platform::linux_desktop::partial_draws {

// Every draw of `view` that would be of a part of it becomes a draw of all of it.
void draw_whole(WebKitWebView* view);

}  // namespace kelpa::platform::linux_desktop::partial_draws
