/*
 * Writes and removes the per-user desktop integration for an installed tree:
 * point_desktop_entries_at copies the tree's icons and menu entry into the user's data folder,
 * registers the link handler and refreshes an enabled autostart entry, and remove_desktop_entries
 * undoes each of these. The two share the InstallRecords files: the first install records the
 * handler that answered before and which makeable_paths it created, and removal reads them to
 * restore that handler and delete only what it created, once empty. A failed step becomes a line
 * of text and the other steps still run.
 */
#include "platform/linux/xdg/xdg_launcher_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart/xdg_autostart.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/xdg/desktop_entry.hpp"
#include "util/atomic_file.hpp"
#include "util/posix.hpp"

namespace kelpa::platform::linux_desktop {

namespace fs = std::filesystem;

// Works line by line, so every line, the last included, comes out ending in a newline; keys not
// named here pass through unchanged.
std::string menu_entry_for(std::string_view installed_entry, const fs::path& launcher,
                           const fs::path& icon) {
  std::string out;
  std::istringstream in{std::string(installed_entry)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Exec=")) {
      // Exec goes through exec_value so a launcher path with spaces or '%' is quoted and escaped;
      // TryExec and Icon get only the string escapes.
      line = "Exec=" + exec_value({launcher.string()});
    } else if (line.starts_with("TryExec=")) {
      line = "TryExec=" + string_value(launcher.string());
    } else if (line.starts_with("Icon=")) {
      line = "Icon=" + string_value(icon.string());
    } else if (line.starts_with("MimeType=")) {
      // Every MimeType line is dropped before the append below.
      continue;
    }
    out += line + "\n";
  }
  return out;
}

namespace {

// Every <size>/apps/<identifier>*.png or .svg of the tree's theme into the same place of
// `theme`.
std::expected<void, std::string> copy_icons(const fs::path& from, const fs::path& theme,
                                            const std::string& identifier) {
  std::error_code ec;
  // An unreadable source theme ends the loop and is reported below; a size folder without a
  // readable apps folder is only skipped, its error staying in `inner`.
  for (fs::directory_iterator size(from, ec), end; !ec && size != end; size.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator it(size->path() / "apps", inner), last; !inner && it != last;
         it.increment(inner)) {
      const std::string name = it->path().filename().string();
      // A prefix match: besides <identifier>.png it also takes e.g. <identifier>-tray.svg.
      if (!name.starts_with(identifier) || !(name.ends_with(".png") || name.ends_with(".svg"))) {
        continue;
      }
      auto bytes = util::read_whole_file(it->path());
      if (!bytes) return std::unexpected(bytes.error().text);
      // Each icon keeps its size folder and file name under `theme`; the first failed read or
      // write returns at once, leaving icons already copied in place.
      auto written =
          util::write_file_atomically(theme / size->path().filename() / "apps" / name, *bytes,
                                      fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
      if (!written) return written;
    }
  }
  if (ec) return std::unexpected("can't read " + from.string() + ": " + ec.message());
  return {};
}

// What an install may make where the user had nothing: the folder of its entries and the list
// that `xdg-mime default` writes.
std::vector<fs::path> makeable_paths(const fs::path& data_home, const fs::path& config_home) {
  std::vector<fs::path> paths;
  // An empty home adds nothing, so removal never acts on a relative path.
  if (!data_home.empty()) paths.push_back(data_home / "applications");
  if (!config_home.empty()) paths.push_back(config_home / "mimeapps.list");
  return paths;
}

}  // namespace

std::vector<std::string> point_desktop_entries_at(const fs::path& launcher,
                                                  const LauncherEntryNames& names,
                                                  const fs::path& data_home,
                                                  const fs::path& config_home,
                                                  const InstallRecords& records) {
  std::vector<std::string> failures;
  XdgDeepLinks links(data_home, names.identifier, names.name, launcher, names.schemes, {});
  std::error_code ec;
  // Before the first install's writes, what is not there yet: what is there after them, it made.
  const bool first = !records.made.empty() && !fs::exists(fs::symlink_status(records.made, ec));
  std::vector<fs::path> absent;
  // Checked before any write below: a path absent here but present at the end was made by this
  // install.
  if (first) {
    for (const auto& path : makeable_paths(data_home, config_home)) {
      if (!fs::exists(fs::symlink_status(path, ec))) absent.push_back(path);
    }
  }
  // What answered the links before the first install, to give them back on uninstall.
  if (!records.handler_before.empty() && !names.schemes.empty() &&
      !fs::exists(fs::symlink_status(records.handler_before, ec))) {
    auto before = default_handler_of(names.schemes.front());
    // Our own entry is never recorded, so a rerun after the record was lost never restores us
    // later; a failed lookup records nothing.
    if (before && *before != links.entry_path().filename().string()) {
      if (auto kept = util::write_file_atomically(records.handler_before, *before + "\n",
                                                  fs::perms::owner_read | fs::perms::owner_write);
          !kept) {
        failures.push_back("the record of the link handler before: " + kept.error());
      }
    }
  }
  // Two levels up from the launcher: for /t/bin/kelpa the tree is /t and the entry read is
  // /t/share/applications/<identifier>.desktop.
  const fs::path tree = launcher.parent_path().parent_path();
  const fs::path installed = tree / "share/applications" / (names.identifier + ".desktop");
  auto text = util::read_whole_file(installed);
  // Icons are copied only on the branch that writes the entry; the other branches just add a
  // failure.
  if (!text) {
    failures.push_back("the menu launcher: " + text.error().text);
  } else if (text->empty()) {
    failures.push_back("the menu launcher: " + installed.string() + " is empty");
  } else if (data_home.empty()) {
    failures.push_back("the menu launcher: there is no data folder");
  } else {
    // The icons go into the user's own theme, where menus and tray hosts look them up by name.
    if (auto copied =
            copy_icons(tree / "share/icons/hicolor", data_home / "icons/hicolor", names.identifier);
        !copied) {
      failures.push_back("the icons: " + copied.error());
    }
    // The icon argument is the identifier itself, so Icon names the copied theme icon rather than
    // a file path.
    auto written =
        util::write_file_atomically(data_home / "applications" / (names.identifier + ".desktop"),
                                    menu_entry_for(*text, launcher, names.identifier),
                                    fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    if (!written) failures.push_back("the menu launcher: " + written.error());
  }
  if (auto registered = links.register_schemes(); !registered) {
    failures.push_back("the link handler: " + registered.error());
  }
  XdgAutostart autostart(config_home, names.identifier, names.name, launcher);
  // Only an entry already enabled is rewritten against the launcher; an error reading its state
  // counts as disabled, so install never turns open at login on.
  if (autostart.is_enabled().value_or(false)) {
    if (auto enabled = autostart.enable(names.autostart_args); !enabled) {
      failures.push_back("the open-at-login entry: " + enabled.error());
    }
  }
  if (first) {
    std::string made;
    // One path per line, the form remove_what_install_made reads back.
    for (const auto& path : absent) {
      if (fs::exists(fs::symlink_status(path, ec))) made += path.string() + "\n";
    }
    if (auto kept = util::write_file_atomically(records.made, made,
                                                fs::perms::owner_read | fs::perms::owner_write);
        !kept) {
      failures.push_back("the record of what the install made: " + kept.error());
    }
  }
  return failures;
}

namespace {

// Drops `desktop_id` from the scheme's lines of a mimeapps.list; an emptied line goes.
void forget_handler_in(const fs::path& list, const std::string& desktop_id,
                       const std::vector<std::string>& schemes, EntriesRemoved& out) {
  std::ifstream in(list, std::ios::binary);
  // A list that cannot be opened is left alone with no failure.
  if (!in) return;
  std::string text, line;
  bool changed = false;
  while (std::getline(in, line)) {
    std::size_t equals = line.find('=');
    bool ours = false;
    for (const auto& scheme : schemes) {
      // Only keys exactly x-scheme-handler/<scheme> for one of our schemes are edited; every other
      // line is copied through.
      if (equals != std::string::npos && line.substr(0, equals) == "x-scheme-handler/" + scheme) {
        ours = true;
      }
    }
    if (ours) {
      std::string kept;
      std::istringstream ids(line.substr(equals + 1));
      // Example: with desktop_id a.desktop, the value a.desktop;b.desktop; keeps b.desktop;, while
      // a.desktop; alone empties and the whole line is dropped.
      for (std::string id; std::getline(ids, id, ';');) {
        if (!id.empty() && id != desktop_id) kept += id + ";";
      }
      // Any difference counts, so a value merely lacking its trailing ';' also causes a rewrite.
      if (kept != line.substr(equals + 1)) changed = true;
      if (kept.empty()) continue;
      line = line.substr(0, equals + 1) + kept;
    }
    text += line + "\n";
  }
  // An untouched list is not rewritten.
  if (!changed) return;
  auto written = util::write_file_atomically(list, text,
                                             fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
  if (!written) out.failures.push_back("the link handler's default in " + written.error());
}

// True when a key file such as mimeapps.list has no key left: only groups, comments and blanks.
bool holds_no_keys(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // An unreadable file counts as holding keys, so the caller keeps it.
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t\r");
    // Leading spaces, tabs and '\r' are skipped; any first character but '#' or '[' marks a key.
    if (start != std::string::npos && line[start] != '#' && line[start] != '[') return false;
  }
  return true;
}

// The makeable paths that `record` names, once empty: the install's own, nobody else's.
void remove_what_install_made(const fs::path& record, const fs::path& data_home,
                              const fs::path& config_home) {
  // A missing or unreadable record yields no names, and then nothing is removed.
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> made;
  for (std::string line; std::getline(in, line);) made.push_back(line);
  for (const auto& path : makeable_paths(data_home, config_home)) {
    // Only a path both makeable and named verbatim in the record is considered.
    if (std::ranges::find(made, path.string()) == made.end()) continue;
    std::error_code ec;
    // By symlink status, a symlink at either path is neither a directory nor a regular file, so it
    // is never removed.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
      rmdir(path.c_str());  // fails, as it should, while anything is in it
    } else if (fs::is_regular_file(fs::symlink_status(path, ec)) && holds_no_keys(path)) {
      fs::remove(path, ec);
    }
  }
}

void remove_file(const fs::path& path, const std::string& what, EntriesRemoved& out) {
  std::error_code ec;
  // For an absent file fs::remove returns false without setting ec, so it is reported neither as
  // removed nor as a failure.
  if (fs::remove(path, ec)) {
    out.removed.push_back(what + " (" + path.string() + ")");
  } else if (ec) {
    out.failures.push_back(what + ": " + path.string() + ": " + ec.message());
  }
}

}  // namespace

EntriesRemoved remove_desktop_entries(const LauncherEntryNames& names, const fs::path& data_home,
                                      const fs::path& config_home, const InstallRecords& records) {
  EntriesRemoved out;
  // Everything under the data home, including the mimeapps.list in its applications folder, needs
  // that home; an empty one skips to the autostart entry.
  if (!data_home.empty()) {
    remove_file(data_home / "applications" / (names.identifier + ".desktop"), "the menu launcher",
                out);
    std::error_code ec;
    const fs::path theme = data_home / "icons/hicolor";
    std::size_t icons = 0;
    // Each apps folder is walked once per extension; ec is cleared after each pass so a size
    // folder without apps does not end the outer loop.
    for (fs::directory_iterator size(theme, ec), end; !ec && size != end; size.increment(ec)) {
      for (const char* ext : {".png", ".svg"}) {
        for (fs::directory_iterator it(size->path() / "apps", ec), last; !ec && it != last;
             it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (name.starts_with(names.identifier) && name.ends_with(ext)) {
            std::error_code ignored;
            // A failed removal is neither counted nor reported.
            if (fs::remove(it->path(), ignored)) ++icons;
          }
        }
        ec.clear();
      }
    }
    if (icons > 0) out.removed.push_back(std::to_string(icons) + " icons (" + theme.string() + ")");
    // The folders an install made for them, when nothing else is in them now.
    for (fs::directory_iterator size(theme, ec), end; !ec && size != end; size.increment(ec)) {
      rmdir((size->path() / "apps").c_str());
      rmdir(size->path().c_str());
    }
    ec.clear();
    rmdir(theme.c_str());
    rmdir(theme.parent_path().c_str());
    // Built with no executable, only to name the handler entry's path.
    XdgDeepLinks links(data_home, names.identifier, names.name, {}, names.schemes, {});
    const std::string ours = links.entry_path().filename().string();
    remove_file(links.entry_path(), "the link handler", out);
    // The record's first line; a missing record leaves it empty and nothing is restored.
    std::ifstream record(records.handler_before);
    std::string before;
    std::getline(record, before);
    // A recorded handler no longer installed gives a null app info and is not restored.
    GObjectPtr<GDesktopAppInfo> still(before.empty() ? nullptr
                                                     : g_desktop_app_info_new(before.c_str()));
    if (still) {
      for (const auto& scheme : names.schemes) {
        if (auto set = set_default_handler(before, scheme); !set) {
          out.failures.push_back("the link handler before: " + set.error());
        }
      }
      // Reported once even when setting it failed for some schemes.
      out.removed.push_back("links go to " + before + " again");
    }
    // Our id is dropped from both lists regardless, so no default names the deleted handler entry.
    forget_handler_in(config_home / "mimeapps.list", ours, names.schemes, out);
    forget_handler_in(data_home / "applications/mimeapps.list", ours, names.schemes, out);
  }
  if (!config_home.empty()) {
    remove_file(config_home / "autostart" / (names.identifier + ".desktop"),
                "the open-at-login entry", out);
  }
  // Runs last, once the entries above are gone, so the applications folder can be empty; empty
  // homes contribute no paths.
  remove_what_install_made(records.made, data_home, config_home);
  return out;
}

}  // namespace kelpa::platform::linux_desktop
