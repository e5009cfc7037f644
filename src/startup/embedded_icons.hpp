#pragma once
// The icons compiled into the program (made by kelpa_embed_files from icons/).

#include <string_view>

namespace kelpa::startup {
namespace icon_files {
std::string_view idle_png();
std::string_view running_png();
std::string_view _32x32_png();
}  // namespace icon_files

inline std::string_view window_icon_png() { return icon_files::_32x32_png(); }

}  // namespace kelpa::startup
