#pragma once
// The run-time capability "remote": the service's own pages in the main window and the quick
// bar may call the commands of the "remote" list of the compiled-in commands.json.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_control.hpp"

namespace kelpa::shell {

struct Remote {
  std::vector<std::string> remote;
};

std::expected<Remote, std::string> deserialize_remote(std::string_view json_text);

// permission_id of each name of the compiled-in "remote" list, in list order.
std::vector<std::string> remote_permission_ids();

// Every page of each origin ("{origin}/*"), in the given order, in "main" and "quickbar".
Capability remote_capability(std::span<const std::string> origins);

}  // namespace kelpa::shell
