#pragma once
// After a per-user install: the menu launcher, the kelpa: URL handler and (while open at
// login is on) the autostart entry are written against the stable launcher path, so that
// they keep working across updates.

#include <filesystem>
#include <string>
#include <vector>

namespace kelpa::platform::linux_desktop {

struct LauncherEntryNames {
  std::string identifier;  // "work.kelpa.timer": the desktop file names
  std::string name;        // "Kelpa Timer"
  std::vector<std::string> schemes;
  std::vector<std::string> autostart_args;
};

// The menu launcher is the installed tree's own share/applications entry with Exec and Icon
// pointed into the tree. Gives one text per entry that could not be written.
std::vector<std::string> point_desktop_entries_at(const std::filesystem::path& launcher,
                                                  const LauncherEntryNames& names,
                                                  const std::filesystem::path& data_home,
                                                  const std::filesystem::path& config_home);

// The tree's menu entry with Exec and Icon (and TryExec) replaced.
std::string menu_entry_for(std::string_view installed_entry, const std::filesystem::path& launcher,
                           const std::filesystem::path& icon);

}  // namespace kelpa::platform::linux_desktop
