/*
 * Rewrites the installed tree's own menu entry so its Exec, TryExec and Icon lines point at the
 * stable launcher and the tree's icon, and writes it to the user's data folder. It then registers
 * the URL schemes again and, when open at login is already on, rewrites the autostart entry. The
 * three steps run independently: each failure becomes one text and the other steps still run, so
 * the caller gets every failure at once.
 */
#include "platform/linux/xdg_launcher_entries.hpp"

#include <fstream>
#include <sstream>

#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_deep_links.hpp"
#include "util/atomic_file.hpp"

namespace kelpa::platform::linux_desktop {

namespace fs = std::filesystem;

std::string menu_entry_for(std::string_view installed_entry, const fs::path& launcher,
                           const fs::path& icon) {
  std::string out;
  std::istringstream in{std::string(installed_entry)};
  std::string line;
  // Every line is kept in order, and any line in any group that starts with one of the three keys
  // is replaced; each output line ends in a newline, even where the input's last line had none.
  while (std::getline(in, line)) {
    if (line.starts_with("Exec=")) {
      line = "Exec=" + exec_value({launcher.string()});
    } else if (line.starts_with("TryExec=")) {
      line = "TryExec=" + string_value(launcher.string());
    } else if (line.starts_with("Icon=")) {
      line = "Icon=" + string_value(icon.string());
    }
    out += line + "\n";
  }
  return out;
}

std::vector<std::string> point_desktop_entries_at(const fs::path& launcher,
                                                  const LauncherEntryNames& names,
                                                  const fs::path& data_home,
                                                  const fs::path& config_home) {
  std::vector<std::string> failures;
  // Two levels above the launcher: for "<tree>/bin/kelpa" this is "<tree>".
  const fs::path tree = launcher.parent_path().parent_path();
  const fs::path installed = tree / "share/applications" / (names.identifier + ".desktop");
  std::ifstream in(installed, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // !in catches a file that did not open; the empty-text check treats an empty file the same way.
  if (!in || text.str().empty()) {
    failures.push_back("the menu launcher: can't read " + installed.string());
  } else if (data_home.empty()) {
    failures.push_back("the menu launcher: there is no data folder");
  } else {
    const fs::path icon = tree / "share/icons/hicolor/256x256/apps" / (names.identifier + ".png");
    auto written =
        util::write_file_atomically(data_home / "applications" / (names.identifier + ".desktop"),
                                    menu_entry_for(text.str(), launcher, icon),
                                    fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    if (!written) failures.push_back("the menu launcher: " + written.error());
  }
  XdgDeepLinks links(data_home, names.identifier, names.name, launcher, names.schemes, {});
  if (auto registered = links.register_schemes(); !registered) {
    failures.push_back("the link handler: " + registered.error());
  }
  XdgAutostart autostart(config_home, names.identifier, names.name, launcher);
  // An error reading the autostart state counts as off, so only an entry that is already on gets
  // rewritten against the launcher.
  if (autostart.is_enabled().value_or(false)) {
    if (auto enabled = autostart.enable(names.autostart_args); !enabled) {
      failures.push_back("the open-at-login entry: " + enabled.error());
    }
  }
  return failures;
}

}  // namespace kelpa::platform::linux_desktop
