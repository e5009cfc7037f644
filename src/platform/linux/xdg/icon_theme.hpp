#pragma once
// Whether the program's icons are installed in the icon theme, so that the desktop can draw
// them by name at its own size.

#include <string_view>

namespace kelpa::platform::linux_desktop {

// True when a "hicolor" folder of the XDG data folders (the user's, then $XDG_DATA_DIRS) holds
// an application icon of this name at some size. Looked up anew each time: an install while
// the program runs counts from the next call.
bool icon_theme_has(std::string_view name);

}  // namespace kelpa::platform::linux_desktop
