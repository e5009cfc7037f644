#pragma once
// The computer's host name, for the client name the service shows.

#include <expected>
#include <string>

namespace kelpa::platform {

std::expected<std::string, std::string> host_name();

}  // namespace kelpa::platform
