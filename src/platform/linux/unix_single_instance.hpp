#pragma once
// One instance per user: flock on a lock file, and an AF_UNIX socket on which the running
// instance receives a later launch's arguments and working folder as JSON. Both live in a
// folder of our own (mode 0700) inside the program's data folder; every descriptor is
// close-on-exec and the peer on either side must be the same user.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace kelpa::platform::linux_desktop {

// Connections the running instance reads at once; a new one pushes out the oldest of those that
// sent nothing (the oldest of all when every one has sent something).
inline constexpr std::size_t kMaxHandOverConnections = 16;
// How long the running instance gives one connection, from its arrival to the end of its
// message.
inline constexpr std::chrono::milliseconds kHandOverDeadline{2000};
// How long a later launch tries to hand over in all: reaching the running instance (which may
// still be starting), sending and reading its answer.
inline constexpr std::chrono::milliseconds kSecondLaunchDeadline{10000};

// The hand-over: {"args": [text...], "cwd": text}. Anything else is refused.
std::string hand_over_message(const std::vector<std::string>& args, const std::string& cwd);
std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    std::string_view message);

class UnixSingleInstance final : public SingleInstance {
 public:
  // `folder` is made when missing (with its missing parents, private) and must belong to us
  // with mode 0700.
  explicit UnixSingleInstance(std::filesystem::path folder);
  ~UnixSingleInstance() override;

  // Primary: serves later launches on the thread-default GLib main context of the caller.
  std::expected<InstanceRole, std::string> acquire(const std::vector<std::string>& args,
                                                   const std::string& working_dir,
                                                   SecondInstanceHandler handler) override;

  std::filesystem::path socket_path() const { return folder_ / "instance.sock"; }

 private:
  struct Server;
  std::filesystem::path folder_;
  int lock_fd_ = -1;
  std::unique_ptr<Server> server_;
};

// Where the lock and the socket live: <data folder>/instance-<host>, beside the settings. Every
// launch of the user finds it, from the desktop or from su, cron or a shell without
// XDG_RUNTIME_DIR, and nothing empties it as cache cleaners empty ~/.cache. It lies inside the
// user's own home, where no other user can make it first. The host keeps computers that share
// a home apart. Empty without a data folder.
std::filesystem::path instance_folder(const std::filesystem::path& data_dir, std::string_view host);

// instance_folder for this process's data folder and host name.
std::filesystem::path instance_folder_from_environment(const std::string& identifier);

}  // namespace kelpa::platform::linux_desktop
