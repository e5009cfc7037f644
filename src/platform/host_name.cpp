#include "platform/host_name.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/posix.hpp"

namespace kelpa::platform {

std::expected<std::string, std::string> host_name() {
  // HOST_NAME_MAX is 64 on Linux; leave room for the terminator gethostname may omit.
  std::vector<char> buffer(256, '\0');
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return std::unexpected(util::error_text(errno));
  }
  std::string name(buffer.data());
  if (name.empty()) return std::unexpected(std::string("the computer has no host name"));
  return name;
}

}  // namespace kelpa::platform
