#pragma once
// The files of config/ that the rules read, compiled in byte for byte at build time.

#include <string_view>

namespace kelpa::rules::config_files {

std::string_view frame_origins_json();

}  // namespace kelpa::rules::config_files
