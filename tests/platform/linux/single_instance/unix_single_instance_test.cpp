#include "platform/linux/single_instance/unix_single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/main_loop.hpp"
#include "support/held_instance_folder.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

using kelpa::testing::serve_until;
using kelpa::testing::while_serving;

// A connection that sends nothing; -1 when the instance's queue took no more.
int idle_connection(const std::filesystem::path& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// How many of the connections the instance has closed.
std::size_t closed_by_peer(const std::vector<int>& fds) {
  std::size_t closed = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0) ++closed;
  }
  return closed;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Sends raw bytes to the running instance and returns its answer.
  std::string send_raw(const std::string& bytes) {
    return while_serving([&] {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string path = (folder / "instance.sock").string();
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::string("no connect");
      (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      std::string reply;
      char buffer[256];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
      close(fd);
      return reply;
    });
  }

  kelpa::testing::TempFolder temp;
  const std::filesystem::path folder = temp.path() / "work.kelpa.timer";
};

std::set<int> open_descriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheFirst) {
  std::vector<std::pair<std::vector<std::string>, std::string>> received;
  UnixSingleInstance first(folder);
  auto before = open_descriptors();
  auto role = first.acquire({"kelpa-timer"}, "/home/a", [&](const auto& args, const auto& cwd) {
    received.emplace_back(args, cwd);
  });
  ASSERT_TRUE(role.has_value()) << role.error();
  EXPECT_EQ(*role, InstanceRole::primary);
  // The lock file and the socket do not leak into programs we start.
  for (int fd : open_descriptors()) {
    if (before.contains(fd)) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
      EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
    }
  }
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::vector<std::vector<std::string>> launches = {
      {"kelpa-timer", "kelpa://open?path=/focus"},
      {"kelpa-timer"},
      {"kelpa-timer", "kelpa://quick-bar", "--x", "ünïcode \"quoted\""},
  };
  for (const auto& args : launches) {
    UnixSingleInstance second(folder);
    auto second_role = while_serving([&] { return second.acquire(args, "/tmp/w d", nullptr); });
    ASSERT_TRUE(second_role.has_value()) << second_role.error();
    EXPECT_EQ(*second_role, InstanceRole::secondary);
  }
  ASSERT_EQ(received.size(), launches.size());
  for (std::size_t i = 0; i < launches.size(); ++i) {
    EXPECT_EQ(received[i].first, launches[i]);
    EXPECT_EQ(received[i].second, "/tmp/w d");
  }
}

TEST_F(SingleInstanceTest, HandOverThatIsNotTheMessageIsRefusedAndServingGoesOn) {
  int calls = 0;
  UnixSingleInstance first(folder);
  ASSERT_TRUE(first.acquire({"kelpa-timer"}, "/", [&](const auto&, const auto&) { ++calls; }));
  struct Case {
    std::string bytes;
    std::string reply;
  };
  const Case cases[] = {
      {"not json", "refused: the hand-over isn't JSON\n"},
      {"", "refused: the hand-over isn't JSON\n"},
      {"[1,2]", "refused: the hand-over isn't a JSON object\n"},
      {R"({"args":[],"cwd":"/"})", "refused: the hand-over has no argument list\n"},
      {R"({"args":["a",1],"cwd":"/"})", "refused: the hand-over's arguments aren't texts\n"},
      {R"({"args":["a"]})", "refused: the hand-over has no working folder\n"},
      {std::string(300 * 1024, '['), "refused: the hand-over is too long\n"},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) EXPECT_EQ(send_raw(c.bytes), c.reply) << c.bytes.substr(0, 40);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Kelpa Timer couldn't take over a second launch: the hand-over isn't JSON\n"),
            std::string::npos);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(send_raw(R"({"args":["kelpa-timer"],"cwd":"/"})"), "ok\n");
  EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstanceTest, RefusesAFolderOthersCanReach) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  UnixSingleInstance instance(folder);
  auto role = instance.acquire({"kelpa-timer"}, "/", nullptr);
  ASSERT_FALSE(role.has_value());
  EXPECT_NE(role.error().find("is not a private folder"), std::string::npos);
  EXPECT_FALSE(UnixSingleInstance("").acquire({"kelpa-timer"}, "/", nullptr).has_value());
}

TEST_F(SingleInstanceTest, AFloodOfIdleConnectionsIsCappedAndALaunchStillHandsOver) {
  std::vector<std::vector<std::string>> received;
  UnixSingleInstance first(folder);
  ASSERT_TRUE(first.acquire({"kelpa-timer"}, "/",
                            [&](const auto& args, const auto&) { received.push_back(args); }));
  ::testing::internal::CaptureStderr();
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int fd = idle_connection(first.socket_path());
    if (fd >= 0) idle.push_back(fd);
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_GT(idle.size(), 2 * kMaxHandOverConnections);
  // The instance keeps no more than its cap open: the older ones are closed unanswered.
  EXPECT_TRUE(serve_until([&] {
    return closed_by_peer(idle) >= idle.size() - kMaxHandOverConnections;
  })) << closed_by_peer(idle)
      << " of " << idle.size();

  UnixSingleInstance second(folder);
  auto role = while_serving([&] { return second.acquire({"kelpa-timer", "--x"}, "/", nullptr); });
  ASSERT_TRUE(role.has_value()) << role.error();
  EXPECT_EQ(*role, InstanceRole::secondary);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"kelpa-timer", "--x"}));
  // The rest end at their deadline. The whole flood costs one line.
  EXPECT_TRUE(serve_until([&] { return closed_by_peer(idle) == idle.size(); }, 20000));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "Kelpa Timer closed a connection to its instance socket that sent nothing (more of "
            "them are closed without a line until a minute passes without one)\n");
  for (int fd : idle) close(fd);
}

TEST_F(SingleInstanceTest, ALaunchWhoseMessageWaitsIsServedBeforeSilentConnectionsAreKept) {
  std::vector<std::vector<std::string>> received;
  UnixSingleInstance first(folder);
  ASSERT_TRUE(first.acquire({"kelpa-timer"}, "/",
                            [&](const auto& args, const auto&) { received.push_back(args); }));
  // The launch comes first and says everything; silent ones queue behind it before the
  // instance has taken any of them.
  int launch = idle_connection(first.socket_path());
  ASSERT_GE(launch, 0);
  const std::string message = hand_over_message({"kelpa-timer", "--y"}, "/");
  ASSERT_EQ(send(launch, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  shutdown(launch, SHUT_WR);
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    int fd = idle_connection(first.socket_path());
    if (fd >= 0) silent.push_back(fd);
  }
  ASSERT_GT(silent.size(), kMaxHandOverConnections);

  ::testing::internal::CaptureStderr();
  std::string reply;
  EXPECT_TRUE(serve_until([&] {
    char buffer[16];
    ssize_t n = recv(launch, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
    return n == 0;
  }));
  EXPECT_EQ(reply, "ok\n");
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"kelpa-timer", "--y"}}));
  (void)::testing::internal::GetCapturedStderr();
  close(launch);
  for (int fd : silent) close(fd);
}

// The running instance may push a launch's connection out before its message arrived, among a
// flood of silent ones: the launch tries again within its deadline.
TEST_F(SingleInstanceTest, ALaunchPushedOutUnreadTriesAgain) {
  kelpa::testing::HeldInstanceFolder running_copy(folder);
  ASSERT_TRUE(running_copy.ok());
  std::string received;
  std::thread running([&] {
    close(accept(running_copy.listening(), nullptr, nullptr));  // pushed out, unread
    received = running_copy.serve_one("ok\n").value_or("");
  });
  UnixSingleInstance second(folder);
  auto role = second.acquire({"kelpa-timer", "--z"}, "/", nullptr);
  // A launch that gave up after the first connection leaves the second accept waiting.
  running_copy.stop();
  running.join();
  ASSERT_TRUE(role.has_value()) << role.error();
  EXPECT_EQ(*role, InstanceRole::secondary);
  EXPECT_EQ(received, hand_over_message({"kelpa-timer", "--z"}, "/"));
}

TEST_F(SingleInstanceTest, OutOfDescriptorsTheInstanceWaitsAndServesLater) {
  int calls = 0;
  UnixSingleInstance first(folder);
  ASSERT_TRUE(first.acquire({"kelpa-timer"}, "/", [&](const auto&, const auto&) { ++calls; }));
  // A launch's message waits in the queue; the instance has not taken it yet.
  int client = idle_connection(first.socket_path());
  ASSERT_GE(client, 0);
  const std::string message = hand_over_message({"kelpa-timer"}, "/");
  ASSERT_EQ(send(client, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  shutdown(client, SHUT_WR);

  // Every descriptor number below the limit is taken: the accept fails for want of one. The
  // holes are filled first (each open takes the lowest free number).
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int top = *open_descriptors().rbegin();
  std::vector<int> fillers;
  int fd = -1;
  while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd <= top) fillers.push_back(fd);
  ASSERT_GT(fd, top);
  close(fd);
  const rlimit lowered{static_cast<rlim_t>(fd), limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  kelpa::testing::serve_during(std::chrono::milliseconds(300));
  const int calls_while_out = calls;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  for (int filler : fillers) close(filler);
  EXPECT_EQ(calls_while_out, 0);

  // Once descriptors are there again, the waiting launch is served.
  EXPECT_TRUE(serve_until([&] { return calls == 1; }));
  char reply[16] = {};
  pollfd p{client, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(std::string(reply, static_cast<std::size_t>(recv(client, reply, sizeof reply, 0))),
            "ok\n");
  close(client);
}

// While the running instance quits (its main loop is not served again), a later launch is told
// so at once, waits for it to end and is then the running instance itself.
TEST_F(SingleInstanceTest, ALaunchWhileTheRunningOneQuitsWaitsAndThenRuns) {
  auto first = std::make_unique<UnixSingleInstance>(folder);
  auto role = first->acquire({"kelpa-timer"}, "/",
                             [](const auto&, const auto&) { ADD_FAILURE() << "served at quit"; });
  ASSERT_TRUE(role.has_value()) << role.error();
  first->begin_quitting();
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first->socket_path().c_str());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string message = hand_over_message({"kelpa-timer"}, "/");
  ASSERT_EQ(send(client, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  shutdown(client, SHUT_WR);
  std::string reply;
  char buffer[64];
  for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  close(client);
  EXPECT_EQ(reply, "quitting\n");

  UnixSingleInstance second(folder);
  std::vector<std::string> received;
  auto later = std::async(std::launch::async, [&] {
    return second.acquire({"kelpa-timer"}, "/",
                          [&](const auto& args, const auto&) { received = args; });
  });
  // The quit takes a while; the launch meanwhile is answered and waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  first.reset();
  auto second_role = later.get();
  ASSERT_TRUE(second_role.has_value()) << second_role.error();
  EXPECT_EQ(*second_role, InstanceRole::primary);
  UnixSingleInstance third(folder);
  auto third_role = while_serving([&] {
    return third.acquire({"kelpa-timer", "kelpa://quick-bar"}, "/", nullptr);
  });
  ASSERT_TRUE(third_role.has_value()) << third_role.error();
  EXPECT_EQ(*third_role, InstanceRole::secondary);
  EXPECT_EQ(received, (std::vector<std::string>{"kelpa-timer", "kelpa://quick-bar"}));
}

// A lock held where nothing listens (a copy stuck before it listens, or the lock a network home
// kept after a machine crashed) ends the launch at its deadline with what to do.
TEST_F(SingleInstanceTest, AHeldLockWithNothingListeningSaysWhatToDo) {
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const int held = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  UnixSingleInstance later(folder);
  auto role = later.acquire({"kelpa-timer"}, "/", nullptr);
  close(held);
  ASSERT_FALSE(role.has_value());
  EXPECT_NE(role.error().find("remove that folder and start Kelpa Timer again"), std::string::npos)
      << role.error();
}

// A copy of an older version that runs where it listened takes the launch; a folder of one that
// is gone is left as it is, and once the older copy has ended a launch runs at the new place.
TEST_F(SingleInstanceTest, AnOlderVersionRunningWhereItListenedTakesTheLaunch) {
  const std::filesystem::path older_folder = temp.path() / "instance-desk";
  const std::filesystem::path gone = temp.path() / "gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  std::ofstream(gone / "instance.lock").put('\n');
  auto older = std::make_unique<UnixSingleInstance>(older_folder);
  std::vector<std::string> received;
  auto role =
      older->acquire({"kelpa-timer"}, "/", [&](const auto& args, const auto&) { received = args; });
  ASSERT_TRUE(role.has_value()) << role.error();
  const MeetingPlace place{
      .folder = folder, .older = {gone, temp.path() / "none", older_folder}, .remedy = {}};
  UnixSingleInstance newer(place);
  auto newer_role = while_serving([&] {
    return newer.acquire({"kelpa-timer", "kelpa://quick-bar"}, "/", nullptr);
  });
  ASSERT_TRUE(newer_role.has_value()) << newer_role.error();
  EXPECT_EQ(*newer_role, InstanceRole::secondary);
  EXPECT_EQ(received, (std::vector<std::string>{"kelpa-timer", "kelpa://quick-bar"}));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "none"));

  older.reset();
  UnixSingleInstance next(place);
  auto next_role = next.acquire({"kelpa-timer"}, "/", nullptr);
  ASSERT_TRUE(next_role.has_value()) << next_role.error();
  EXPECT_EQ(*next_role, InstanceRole::primary);
}

// Sets environment variables for one test and puts back what was there.
class EnvironmentFor {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentFor() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every launch of the user on the machine meets at its runtime folder there, whatever runtime
// or cache folder its environment names or whether the home can hold folders; where the
// machine has none, beside the settings by machine id.
TEST(InstanceFolder, IsTheSameForEveryLaunchOfTheUser) {
  kelpa::testing::TempFolder temp;
  EnvironmentFor env;
  const std::filesystem::path machine = temp.path() / "run-user";
  const std::filesystem::path runtime = machine / std::to_string(getuid());
  std::filesystem::create_directories(machine);
  env.set("KELPA_TEST_RUNTIME_FOLDERS", machine.c_str());
  env.set("HOME", temp.path().c_str());
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_CACHE_HOME", nullptr);
  env.set("XDG_RUNTIME_DIR", nullptr);
  auto from_a_shell = instance_folder_from_environment("work.kelpa.timer");
  ASSERT_TRUE(from_a_shell.has_value()) << from_a_shell.error();
  EXPECT_EQ(from_a_shell->folder.parent_path(), temp.path() / ".local/share/work.kelpa.timer");
  EXPECT_TRUE(from_a_shell->folder.filename().string().starts_with("instance-"));

  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  std::filesystem::create_directory(temp.path() / "xdg-run");
  const struct {
    const char* runtime_dir;
    const char* cache;
  } launches[] = {{nullptr, nullptr},
                  {runtime.c_str(), nullptr},
                  {(temp.path() / "xdg-run").c_str(), (temp.path() / "cache").c_str()}};
  for (const auto& launch : launches) {
    env.set("XDG_RUNTIME_DIR", launch.runtime_dir);
    env.set("XDG_CACHE_HOME", launch.cache);
    auto place = instance_folder_from_environment("work.kelpa.timer");
    ASSERT_TRUE(place.has_value()) << place.error();
    EXPECT_EQ(place->folder, runtime / "work.kelpa.timer");
  }
  // A runtime folder others may enter is not the user's own.
  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  auto open = instance_folder_from_environment("work.kelpa.timer");
  ASSERT_TRUE(open.has_value()) << open.error();
  EXPECT_EQ(open->folder, from_a_shell->folder);
}

// A folder deep in a home: the socket's path is longer than a socket address holds.
TEST(InstanceFolder, AFolderPastTheLengthOfASocketAddressStillHandsOver) {
  kelpa::testing::TempFolder temp;
  const std::filesystem::path folder =
      temp.path() / std::string(60, 'h') / std::string(60, 'c') / "work.kelpa.timer";
  ASSERT_GT((folder / "instance.sock").string().size(), sizeof(sockaddr_un{}.sun_path));
  std::filesystem::create_directories(folder.parent_path());
  std::vector<std::string> received;
  UnixSingleInstance first(folder);
  auto role =
      first.acquire({"kelpa-timer"}, "/", [&](const auto& args, const auto&) { received = args; });
  ASSERT_TRUE(role.has_value()) << role.error();
  EXPECT_EQ(*role, InstanceRole::primary);
  UnixSingleInstance second(folder);
  auto second_role = while_serving([&] {
    return second.acquire({"kelpa-timer", "kelpa://quick-bar"}, "/", nullptr);
  });
  ASSERT_TRUE(second_role.has_value()) << second_role.error();
  EXPECT_EQ(*second_role, InstanceRole::secondary);
  EXPECT_EQ(received, (std::vector<std::string>{"kelpa-timer", "kelpa://quick-bar"}));
}

// Without XDG_RUNTIME_DIR, what another user makes in the shared temporary folder (a folder, a
// folder anyone may write to, a link) does not keep the program from starting.
TEST(InstanceFolder, WhatAnotherUserPlantsInTheTemporaryFolderIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's folder needs root";
  constexpr uid_t kOther = 65534;
  kelpa::testing::TempFolder temp;
  const std::filesystem::path shared = temp.path() / "tmp", home = temp.path() / "home";
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  EnvironmentFor env;
  env.set("XDG_RUNTIME_DIR", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  env.set("TMPDIR", shared.c_str());
  env.set("HOME", home.c_str());
  env.set("KELPA_TEST_RUNTIME_FOLDERS", (temp.path() / "no-run-user").c_str());
  const std::filesystem::path squatted = shared / ("work.kelpa.timer-" + std::to_string(getuid()));
  const std::function<void()> plants[] = {
      [&] { ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0); },
      [&] { ASSERT_EQ(mkdir(squatted.c_str(), 0777), 0); },
      [&] { ASSERT_EQ(symlink(home.c_str(), squatted.c_str()), 0); },
  };
  for (const auto& plant : plants) {
    plant();
    ASSERT_EQ(lchown(squatted.c_str(), kOther, kOther), 0);
    const auto place = instance_folder_from_environment("work.kelpa.timer");
    ASSERT_TRUE(place.has_value()) << place.error();
    UnixSingleInstance instance(place);
    auto role = instance.acquire({"kelpa-timer"}, "/", nullptr);
    ASSERT_TRUE(role.has_value()) << role.error();
    EXPECT_EQ(*role, InstanceRole::primary);
    EXPECT_TRUE(place->folder.string().starts_with(home.string())) << place->folder;
    std::filesystem::remove(squatted);
  }
}

TEST(HandOverMessage, ReadsBackWhatItWrites) {
  std::vector<std::string> args = {"kelpa-timer", "kelpa://open?path=%2Ffocus", "\n\"\\"};
  auto read = read_hand_over(hand_over_message(args, "/home/ä"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->first, args);
  EXPECT_EQ(read->second, "/home/ä");
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
