#pragma once
// Opening links and files with the desktop's default handlers (no shell involved).

#include <expected>
#include <filesystem>
#include <string>

namespace kelpa::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // http, https, mailto, tel and file URLs; any other scheme fails.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace kelpa::platform
