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
  // A text file with the desktop's handler of text files, or, where there is none, in a
  // window of the program titled `title`.
  virtual std::expected<void, std::string> open_text_file(const std::filesystem::path& path,
                                                          const std::string& title) {
    (void)title;  // a back end without windows of its own has only the handler
    return open_path(path);
  }
};

}  // namespace kelpa::platform
