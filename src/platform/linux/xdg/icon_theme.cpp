#include "platform/linux/xdg/icon_theme.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"

namespace kelpa::platform::linux_desktop {

bool icon_theme_has(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string png = std::string(name) + ".png";
  const std::string svg = std::string(name) + ".svg";
  // Read from the environment each time (GLib's own copies are fixed at their first use).
  for (const auto& folder : platform::data_folders()) {
    std::error_code ec;
    // Stepped with an error code: a range-for would throw on a failed step.
    for (std::filesystem::directory_iterator size(folder / "icons" / "hicolor", ec), end;
         !ec && size != end; size.increment(ec)) {
      const auto apps = size->path() / "apps";
      std::error_code missing;
      if (std::filesystem::is_regular_file(apps / png, missing) ||
          std::filesystem::is_regular_file(apps / svg, missing))
        return true;
    }
  }
  return false;
}

}  // namespace kelpa::platform::linux_desktop
