/*
 * Writes the settings into the data folder, one save at a time under the pass from `timer.writes`,
 * first moving aside an unreadable settings file or a folder standing where the file goes.
 * Messages are collected inside the settings-file lock and reported only after it is released:
 * set-aside notes first, then any failure.
 */
#include "app/save_settings.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace kelpa::app {
namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  // Uses lstat, so a symbolic link to a folder is not taken for a folder.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void save_settings(Timer& timer, const FailureLine& report_failure) {
  if (!timer.data_dir) return;
  const std::filesystem::path& folder = *timer.data_dir;
  const runtime::FlushGate::Pass pass = runtime::enter(timer.writes);
  std::vector<std::string> lines;
  auto failure =
      timer.settings_file.with([&](SettingsFileState& file) -> std::optional<std::string> {
        const Settings copy = timer.settings.copy();
        if (file.unreadable) {
          // Keep the user's unreadable file rather than overwrite it.
          auto set_aside = set_aside_settings_file(folder);
          if (!set_aside) return set_aside.error();
          lines.push_back("Kelpa Timer couldn't read its settings (" + *file.unreadable +
                          "); it started with the defaults and set that aside as " + *set_aside);
          // Cleared once the file is moved, so later saves write directly even if this write
          // fails.
          file.unreadable.reset();
        }
        auto written = write_settings_file(folder, copy);
        // A folder put where the file goes would refuse every later save.
        if (!written && is_folder(folder / kSettingsFileName)) {
          auto set_aside = set_aside_settings_file(folder);
          if (!set_aside) return written.error() + "; " + set_aside.error();
          lines.push_back("Kelpa Timer found a folder at " + (folder / kSettingsFileName).string() +
                          ", where it keeps its settings; it set that folder aside as " +
                          *set_aside);
          // One more write after the folder is moved; if it fails too, only its error is reported.
          written = write_settings_file(folder, copy);
        }
        if (!written) return written.error();
        return std::nullopt;
      });
  // Without a reporter the save has still been done; only the messages are dropped.
  if (!report_failure) return;
  for (const auto& line : lines) report_failure(line);
  if (failure) report_failure("Kelpa Timer couldn't keep its settings: " + *failure);
}

void save_settings(App& app) { save_settings(app.timer, app.report_failure); }

}  // namespace kelpa::app
