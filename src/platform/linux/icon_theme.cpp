#include "platform/linux/icon_theme.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelpa::platform::linux_desktop {
namespace {

// Read from the environment each time (GLib's own copies are fixed at their first use).
std::vector<std::filesystem::path> data_folders() {
  std::vector<std::filesystem::path> folders;
  const char* home_data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (home_data != nullptr && std::filesystem::path(home_data).is_absolute())
    folders.emplace_back(home_data);
  else if (home != nullptr && std::filesystem::path(home).is_absolute())
    folders.push_back(std::filesystem::path(home) / ".local" / "share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::filesystem::path folder(list.substr(0, colon));
    if (folder.is_absolute()) folders.push_back(folder);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace

bool icon_theme_has(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string png = std::string(name) + ".png";
  const std::string svg = std::string(name) + ".svg";
  for (const auto& folder : data_folders()) {
    std::error_code ec;
    for (const auto& size : std::filesystem::directory_iterator(folder / "icons" / "hicolor", ec)) {
      const auto apps = size.path() / "apps";
      if (std::filesystem::is_regular_file(apps / png, ec) ||
          std::filesystem::is_regular_file(apps / svg, ec))
        return true;
    }
  }
  return false;
}

}  // namespace kelpa::platform::linux_desktop
