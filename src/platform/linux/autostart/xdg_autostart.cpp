/*
 * Keeps one per-user login entry, <config_home>/autostart/<identifier>.desktop, that starts the
 * executable with chosen arguments. enable writes the whole entry, so a second enable replaces the
 * arguments; disable removes the file, and is_enabled checks for a regular file there. An empty
 * config_home makes enable fail, while disable succeeds and is_enabled answers false without
 * touching the disk.
 */
#include "platform/linux/autostart/xdg_autostart.hpp"

#include <cstdlib>
#include <utility>

#include "platform/linux/xdg/desktop_entry.hpp"
#include "util/atomic_file.hpp"

namespace kelpa::platform::linux_desktop {

XdgAutostart::XdgAutostart(std::filesystem::path config_home, std::string identifier,
                           std::string name, std::filesystem::path executable)
    : config_home_(std::move(config_home)),
      identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)) {}

std::filesystem::path XdgAutostart::entry_path() const {
  return config_home_ / "autostart" / (identifier_ + ".desktop");
}

std::string XdgAutostart::entry_text(const std::vector<std::string>& args) const {
  // The executable comes first and the arguments follow in order: /usr/bin/kelpa-timer with
  // {"--hidden"} gives {"/usr/bin/kelpa-timer", "--hidden"}, which exec_value turns into the Exec=
  // value.
  std::vector<std::string> command_line{executable_.string()};
  command_line.insert(command_line.end(), args.begin(), args.end());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         string_value(name_) +
         "\n"
         "Exec=" +
         exec_value(command_line) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n"
         "X-GNOME-Autostart-Delay=" +
         std::to_string(kAutostartDelaySeconds) +
         "\n"
         // KDE and LXQt start a tray program after the panel only when asked to.
         "X-KDE-autostart-after=panel\n"
         "X-LXQt-Need-Tray=true\n";
}

std::expected<void, std::string> XdgAutostart::enable(const std::vector<std::string>& args) {
  if (config_home_.empty()) return std::unexpected(std::string("there is no configuration folder"));
  // Owner read-write, group and others read-only, that is 0644.
  return util::write_file_atomically(
      entry_path(), entry_text(args),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
          std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

std::expected<void, std::string> XdgAutostart::disable() {
  if (config_home_.empty()) return {};
  std::error_code error;
  // Removing an entry that is not there is no error, so a second disable still succeeds.
  std::filesystem::remove(entry_path(), error);
  if (error)
    return std::unexpected("can't remove " + entry_path().string() + ": " + error.message());
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
  if (config_home_.empty()) return false;
  std::error_code error;
  bool present = std::filesystem::is_regular_file(entry_path(), error);
  // A missing entry or folder means not enabled; any other failure, such as no permission to look,
  // is reported.
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected("can't look at " + entry_path().string() + ": " + error.message());
  }
  return present;
}

}  // namespace kelpa::platform::linux_desktop
