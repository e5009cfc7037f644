#pragma once
// Starting the program when the user logs in.

#include <expected>
#include <string>
#include <vector>

namespace kelpa::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Writes (or rewrites) the entry for the running program with these launch arguments.
  virtual std::expected<void, std::string> enable(const std::vector<std::string>& args) = 0;
  // Removes the entry; no entry is success.
  virtual std::expected<void, std::string> disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

}  // namespace kelpa::platform
