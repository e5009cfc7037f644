#pragma once
// Where every launch of one user on one machine meets the running copy: the folder that holds
// the instance lock and socket, the folders where older versions held theirs, or why there is
// no such folder and what the user can do. Decided from what the launch found, never from
// anything that differs between launches of the user on the machine.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::platform::linux_desktop {

// What a launch found on the machine and in its environment.
struct MeetingFacts {
  uid_t uid = 0;
  // The user's runtime folder on this machine (/run/user/<uid>, made at login), and whether it
  // is a folder (not a link) of this user's that no one else may enter. It is there whether or
  // not the launch's environment names it, and nothing empties it while the user is logged in.
  std::filesystem::path runtime_dir;
  bool runtime_dir_private = false;
  // The program's data folder; empty without one.
  std::filesystem::path data_dir;
  // This machine's id (/etc/machine-id), which stays while the machine runs; empty without one.
  std::string machine_id;
  // For the folders older versions used: the host name, XDG_RUNTIME_DIR when it names a folder
  // of this user's (else none), and the user's home (empty without one).
  std::string host;
  std::optional<std::filesystem::path> runtime_from_environment;
  std::filesystem::path home;
};

struct MeetingPlace {
  // Where this launch locks and listens, or finds the running copy.
  std::filesystem::path folder;
  // Where older versions locked and listened; a copy of theirs that runs there takes the
  // launch.
  std::vector<std::filesystem::path> older;
  // What the user can do when the folder can't be made private; empty where nothing is known.
  std::string remedy;
};

// The user's runtime folder, when it is there and private; else, only then, the data folder
// keyed by the machine id. Never a folder under a shared one where another user could make
// the name first. The error says why there is no place and what to do.
std::expected<MeetingPlace, std::string> meeting_place(const MeetingFacts& facts,
                                                       std::string_view identifier);

// A host name or machine id as one part of a folder name.
std::string folder_name_part(std::string_view text);

}  // namespace kelpa::platform::linux_desktop
