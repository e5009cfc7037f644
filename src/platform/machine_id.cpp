/*
 * Reads the first line of systemd's machine-id file, falling back to the D-Bus one, and accepts it
 * only as exactly 32 lower-case hex digits. A missing, empty or malformed file moves on to the
 * next path, and none are left when neither qualifies.
 */
#include "platform/machine_id.hpp"

#include <algorithm>
#include <fstream>

namespace kelpa::platform {

std::optional<std::string> machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (!std::getline(in, id)) continue;
    const bool well_formed = id.size() == 32 && std::ranges::all_of(id, [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             });
    if (well_formed) return id;
  }
  return std::nullopt;
}

}  // namespace kelpa::platform
