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

// Files an install keeps for its removal. Both are written by the first install and kept as
// they are by later ones.
struct InstallRecords {
  std::filesystem::path handler_before;  // the link handler that answered before
  std::filesystem::path made;  // the applications folder and mimeapps.list, when it made them
};

// The menu launcher is the installed tree's own share/applications entry with Exec pointed at
// the launcher. Gives one text per entry that could not be written.
std::vector<std::string> point_desktop_entries_at(const std::filesystem::path& launcher,
                                                  const LauncherEntryNames& names,
                                                  const std::filesystem::path& data_home,
                                                  const std::filesystem::path& config_home,
                                                  const InstallRecords& records);

struct EntriesRemoved {
  std::vector<std::string> removed;   // what is gone, in words
  std::vector<std::string> failures;  // what could not be removed, in words
};

// The inverse of point_desktop_entries_at and of the icons an install copies: the menu
// launcher, the icons, the link handler (the one that answered before is made the default
// again when it is still installed; otherwise the scheme's default is cleared) and the
// open-at-login entry. The folder and list the install made go too once nothing is left in
// them.
EntriesRemoved remove_desktop_entries(const LauncherEntryNames& names,
                                      const std::filesystem::path& data_home,
                                      const std::filesystem::path& config_home,
                                      const InstallRecords& records);

// The tree's menu entry with Exec and Icon (and TryExec) replaced, and without MimeType: the
// link handler entry is the one that answers links.
std::string menu_entry_for(std::string_view installed_entry, const std::filesystem::path& launcher,
                           const std::filesystem::path& icon);

}  // namespace kelpa::platform::linux_desktop
