#pragma once
// One instance per user: flock on a lock file, and an AF_UNIX socket on which the running
// instance receives a later launch's arguments and working folder as JSON. Both live in a
// folder of our own (mode 0700) under $XDG_RUNTIME_DIR; every descriptor is close-on-exec and
// the peer on either side must be the same user.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/single_instance.hpp"

namespace kelpa::platform::linux_desktop {

// The hand-over: {"args": [text...], "cwd": text}. Anything else is refused.
std::string hand_over_message(const std::vector<std::string>& args, const std::string& cwd);
std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    std::string_view message);

class UnixSingleInstance final : public SingleInstance {
 public:
  // `folder` is made when missing and must belong to us with mode 0700.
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

// $XDG_RUNTIME_DIR/<identifier>; empty without a usable XDG_RUNTIME_DIR.
std::filesystem::path instance_folder_from_environment(const std::string& identifier);

}  // namespace kelpa::platform::linux_desktop
