#pragma once
// The files of config/, compiled in byte for byte at build time.

#include <string_view>

namespace kelpa::shell::config_files {

std::string_view commands_json();
std::string_view app_acl_json();
std::string_view popover_local_json();

}  // namespace kelpa::shell::config_files
