/*
 * Decides where launches of one user on one machine meet, from facts the launch gathered. The
 * user's runtime folder is used when it is private. Otherwise the data folder keyed by the machine
 * id is used, with a remedy text for when it can't be made private. Without both, the error says
 * why and what to do. The folders older versions used are listed, normalized, without duplicates
 * and without the chosen folder.
 */
#include "platform/linux/single_instance/meeting_place.hpp"

#include <algorithm>

namespace kelpa::platform::linux_desktop {

// Keeps ASCII letters, digits, '-', '.' and '_' and turns every other byte into '_', so "my
// host/1" becomes "my_host_1".
std::string folder_name_part(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    out += plain ? c : '_';
  }
  // An empty, "." or ".." part would vanish from the path or climb out of it, so it becomes
  // "localhost".
  if (out.empty() || out == "." || out == "..") out = "localhost";
  return out;
}

std::expected<MeetingPlace, std::string> meeting_place(const MeetingFacts& facts,
                                                       std::string_view identifier) {
  const std::string runtime = facts.runtime_dir.string();
  const std::string no_runtime_dir = "this machine has no runtime folder of yours (" + runtime +
                                     ", which a login to the machine makes)";
  MeetingPlace place;
  if (facts.runtime_dir_private) {
    // No remedy is set here: this folder is already private, so a failure to use it has no advice
    // attached.
    place.folder = (facts.runtime_dir / identifier).lexically_normal();
  } else if (facts.data_dir.empty()) {
    return std::unexpected(
        "Kelpa Timer has no folder to make sure that only one copy of it runs: " + no_runtime_dir +
        " and neither XDG_DATA_HOME nor HOME names a folder. Start it in a "
        "login session of yours, or with HOME set to your home folder.");
  } else if (facts.machine_id.empty()) {
    return std::unexpected(
        "Kelpa Timer has no folder to make sure that only one copy of it runs: " + no_runtime_dir +
        " and no machine id (/etc/machine-id) tells this machine from others that share your "
        "home. Start it in a login session of yours, or have an administrator make the machine "
        "id (systemd-machine-id-setup, or dbus-uuidgen --ensure).");
  } else {
    place.folder =
        (facts.data_dir / ("instance-" + folder_name_part(facts.machine_id))).lexically_normal();
    place.remedy = no_runtime_dir +
                   ", and the folder in its place must be on a disk that keeps owners and modes. "
                   "Start Kelpa Timer in a login session of yours, or with XDG_DATA_HOME set to "
                   "a folder of yours on such a disk.";
  }

  const std::string host_folder = "instance-" + folder_name_part(facts.host);
  std::vector<std::filesystem::path> older;
  if (!facts.data_dir.empty()) older.push_back(facts.data_dir / host_folder);
  if (facts.runtime_from_environment) older.push_back(*facts.runtime_from_environment / identifier);
  if (!facts.home.empty()) older.push_back(facts.home / ".cache" / identifier / host_folder);
  // Comparison happens after normalizing. If XDG_RUNTIME_DIR names the runtime folder as
  // "/run/user/1000/", its entry equals place.folder and is skipped.
  for (auto& folder : older) {
    folder = folder.lexically_normal();
    if (folder != place.folder &&
        std::find(place.older.begin(), place.older.end(), folder) == place.older.end())
      place.older.push_back(std::move(folder));
  }
  return place;
}

}  // namespace kelpa::platform::linux_desktop
