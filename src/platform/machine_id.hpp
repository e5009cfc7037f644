#pragma once
// The computer's machine id (systemd's, or D-Bus's where systemd has none): what tells two
// computers apart that share a home folder, whatever their host names.

#include <optional>
#include <string>

namespace kelpa::platform {

// 32 lower-case hex digits; none where the computer has no readable id.
std::optional<std::string> machine_id();

}  // namespace kelpa::platform
