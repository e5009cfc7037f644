#pragma once
// The icons compiled into the program (made by kelpa_embed_files from icons/).

#include <string_view>

namespace kelpa::startup {
namespace icon_files {
std::string_view idle_png();
std::string_view running_png();
std::string_view _32x32_png();
std::string_view _128x128_png();
}  // namespace icon_files

inline std::string_view window_icon_png() { return icon_files::_32x32_png(); }
// Notifications where the icon theme lacks the program's icon: large enough for the server to
// scale down to its size at any screen scale.
inline std::string_view notification_icon_png() { return icon_files::_128x128_png(); }

}  // namespace kelpa::startup
