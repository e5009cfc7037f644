#pragma once
// One instance per user and machine: flock on a lock file, and an AF_UNIX socket on which the
// running instance receives a later launch's arguments and working folder as JSON. Both live in
// a folder of our own (mode 0700) at the meeting place (meeting_place.hpp); every descriptor is
// close-on-exec and the peer on either side must be the same user. While the running instance
// quits it answers from a thread of its own, and a later launch waits for it to end.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/single_instance/meeting_place.hpp"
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
// How long a later launch waits for a running instance that quits to end. A quit waits longest
// for a keyring prompt it shows (two minutes); past that something holds it.
inline constexpr std::chrono::milliseconds kQuittingWaitLimit{150'000};

// The hand-over: {"args": [text...], "cwd": text}. Anything else is refused.
std::string hand_over_message(const std::vector<std::string>& args, const std::string& cwd);
std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    std::string_view message);

class UnixSingleInstance final : public SingleInstance {
 public:
  // The place's folder is made when missing (with its missing parents, private) and must
  // belong to us with mode 0700; a copy of an older version that runs in one of its older
  // folders takes the launch. Without a place, acquire() says why.
  explicit UnixSingleInstance(std::expected<MeetingPlace, std::string> place);
  explicit UnixSingleInstance(std::filesystem::path folder);
  ~UnixSingleInstance() override;

  // Primary: serves later launches on the thread-default GLib main context of the caller. A
  // running instance that answers that it quits is waited for (kQuittingWaitLimit), and then
  // this one is the running instance.
  std::expected<InstanceRole, std::string> acquire(const std::vector<std::string>& args,
                                                   const std::string& working_dir,
                                                   SecondInstanceHandler handler) override;

  // From now on every later launch is told at once, from a thread of this instance's own, that
  // this one quits (the caller's main loop may not run again); each waits for the process to
  // end and then starts. For the primary, on the thread that acquired.
  void begin_quitting();

  // After a hand-over: waits, at most `limit`, until the instance that took it has ended, and
  // then holds the lock it held, so that no copy starts while this process runs. False when it
  // still runs.
  bool wait_for_running_copy_to_end(std::chrono::milliseconds limit);

  std::filesystem::path socket_path() const { return place_.folder / "instance.sock"; }

 private:
  struct Server;
  std::expected<InstanceRole, std::string> serve(SecondInstanceHandler handler);
  MeetingPlace place_;
  // Why there is no place; empty where there is one.
  std::string problem_;
  // Where the last hand-over went: this place's folder or an older one.
  std::filesystem::path handed_to_;
  int lock_fd_ = -1;
  std::unique_ptr<Server> server_;
};

// What this process finds of the user's runtime folder, data folder, machine id, host name and
// environment.
MeetingFacts meeting_facts_from_environment(const std::string& identifier);

// The meeting place of every launch of this user on this machine: meeting_place() of
// meeting_facts_from_environment(). The program, its uninstall and the benches all use this.
std::expected<MeetingPlace, std::string> instance_folder_from_environment(
    const std::string& identifier);

}  // namespace kelpa::platform::linux_desktop
