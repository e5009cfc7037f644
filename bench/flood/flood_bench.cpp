// How long a real second launch and a real sign-in callback take to get through while 1,000
// hostile local clients flood the instance socket or the loopback listener, against the same
// with no flood, measured in the same run with rounds interleaved:
//  - instance socket, 1,000 held: each hostile client connects, sends nothing and holds the
//    connection until the instance closes it, then connects again;
//  - instance socket, 1,000 reconnecting: each connects and closes at once, in a loop;
//  - loopback listener, 1,000 reconnecting silent clients: each connects, sends nothing until
//    the listener closes it, then connects again; and 1,000 that connect and close at once.
// The instance is the program's own server (UnixSingleInstance on a GLib main loop of its own
// thread) in the folder the program's own rule gives for the bench's folders; the launch is the
// kelpa-timer program given on the command line, started with those folders, timed from its
// spawn to the hand-over reaching the instance. A launch that has not handed over and ended by
// its limit is ended and counted as lost. The callback is a browser-like GET /callback, timed
// from its connect to the wait giving the code.
// The hostile clients run in a process of their own, on two threads whatever their number, so
// that a flood loads a shared machine by two processors. Run under a display, as a launch that
// became a running copy of its own needs one (scripts/bench.sh gives it one).
// Usage: kelpa_flood_bench <kelpa-timer program> [rounds] [clients]

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../support/bench_table.hpp"
#include "app/app_config.hpp"
#include "auth/loopback_listener.hpp"
#include "platform/linux/single_instance/unix_single_instance.hpp"

namespace {

namespace fs = std::filesystem;
namespace ld = kelpa::platform::linux_desktop;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- The hostile side: a process of its own, until it is killed.

struct HostileTarget {
  bool unix_socket = true;
  std::string path;  // the instance socket
  std::uint16_t port = 0;
  bool held = true;  // hold until closed by the other side; else close at once
};

// The clients are non-blocking sockets shared out among a few threads, so that a flood of a
// thousand takes a few of the machine's processors, not a thousand runnable threads.
constexpr int kHostileThreads = 2;

// A non-blocking connect: the socket, or -1 when the other side can't take it now (its queue is
// full) or is gone. `pending` is set while a TCP connect is still on its way.
int start_connect(const HostileTarget& target, bool& pending) {
  pending = false;
  const int domain = target.unix_socket ? AF_UNIX : AF_INET;
  int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int connected = -1;
  if (target.unix_socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.path.c_str());
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    // Reset on close: a stream of closes would otherwise use up the local ports.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target.port);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (connected == 0) return fd;
  if (errno == EINPROGRESS) {
    pending = true;
    return fd;
  }
  close(fd);
  return -1;
}

// One thread's share of the clients. Held: each connects, sends nothing and keeps its
// connection until the other side closes it, then connects again. Reconnecting: each closes
// as soon as it is connected and connects again, as fast as the thread goes. A connect the
// other side refuses for now is tried again a millisecond later.
void hostile_share(const HostileTarget& target, int clients) {
  int poller = epoll_create1(EPOLL_CLOEXEC);
  // The clients without a connection, and the sockets whose TCP connect is on its way.
  int unconnected = clients;
  std::vector<bool> connecting;
  auto watch = [&](int fd, bool pending) {
    if (fd >= static_cast<int>(connecting.size())) connecting.resize(fd + 1);
    connecting[fd] = pending;
    epoll_event event{};
    event.events = pending ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
  };
  auto drop = [&](int fd) {
    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    ++unconnected;
  };
  epoll_event events[256];
  for (;;) {
    bool progress = false;
    for (int tries = unconnected; tries > 0; --tries) {
      bool pending = false;
      const int fd = start_connect(target, pending);
      if (fd < 0) continue;
      progress = true;
      --unconnected;
      if (!pending && !target.held) {
        close(fd);
        ++unconnected;
      } else {
        watch(fd, pending);
      }
    }
    const int timeout = unconnected == 0 ? -1 : progress ? 0 : 1;
    const int n = epoll_wait(poller, events, std::size(events), timeout);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (connecting[fd]) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || !target.held) {
          drop(fd);
          continue;
        }
        connecting[fd] = false;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event);
        continue;
      }
      // Until the other side closes: then a read gives end of file (or a reset).
      char sink[256];
      const ssize_t got = recv(fd, sink, sizeof sink, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN) || (events[i].events & (EPOLLHUP | EPOLLERR)))
        drop(fd);
    }
  }
}

[[noreturn]] void run_hostile(const HostileTarget& target, int clients) {
  // A thousand sockets and a few for the process itself.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(clients) + 64);
  setrlimit(RLIMIT_NOFILE, &files);
  std::vector<std::thread> threads;
  for (int i = 0; i < kHostileThreads; ++i) {
    const int share = clients / kHostileThreads + (i < clients % kHostileThreads ? 1 : 0);
    threads.emplace_back([&target, share] { hostile_share(target, share); });
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;;) pause();
}

// Starts the hostile process against `target` and returns once all its clients run.
pid_t start_hostile(const std::string& self, const HostileTarget& target, int clients) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ready[1], 1);
    const std::string where = target.unix_socket ? target.path : std::to_string(target.port);
    execl(self.c_str(), self.c_str(), "--hostile", target.unix_socket ? "unix" : "tcp",
          where.c_str(), target.held ? "held" : "churn", std::to_string(clients).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char line[16] = {};
  (void)!read(ready[0], line, sizeof line - 1);
  close(ready[0]);
  // Let the flood reach its steady state before anything is timed.
  std::this_thread::sleep_for(1s);
  return pid;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ---- The instance socket.

// The running instance, served by this thread on the default main context (where the
// instance's sources go), in the folder the program's own rule gives for this environment;
// records when each hand-over arrives.
class Instance {
 public:
  Instance() {
    auto place = ld::instance_folder_from_environment(std::string(kelpa::app::kIdentifier));
    if (!place) {
      std::fprintf(stderr, "flood bench: %s\n", place.error().c_str());
      return;
    }
    folder_ = place->folder;
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~Instance() {
    if (!thread_.joinable()) return;
    quit_ = true;
    g_main_context_wakeup(nullptr);
    thread_.join();
  }
  bool ok() const { return ok_; }
  fs::path socket_path() const { return folder_ / "instance.sock"; }

  // When a hand-over with `marker` among its arguments arrived, if it does by `limit`.
  std::optional<Clock::time_point> wait_for(const std::string& marker, Clock::time_point limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, limit, [&] { return arrived_.contains(marker); });
    auto found = arrived_.find(marker);
    if (found == arrived_.end()) return std::nullopt;
    return found->second;
  }

 private:
  void serve() {
    {
      ld::UnixSingleInstance instance(folder_);
      auto role = instance.acquire({"kelpa-timer"}, "/", [this](const auto& args, const auto&) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        for (const auto& arg : args) arrived_.emplace(arg, now);
        changed_.notify_all();
      });
      {
        std::lock_guard lock(mutex_);
        ok_ = role && *role == kelpa::platform::InstanceRole::primary;
        if (!role) std::fprintf(stderr, "instance: %s\n", role.error().c_str());
        started_ = true;
        changed_.notify_all();
      }
      while (!quit_) g_main_context_iteration(nullptr, TRUE);
    }
  }

  fs::path folder_;
  std::thread thread_;
  std::atomic<bool> quit_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ok_ = false;
  std::map<std::string, Clock::time_point> arrived_;
};

// How long a launch has to hand over and end: its own limit for the hand-over and a margin.
constexpr auto kLaunchLimit = ld::kSecondLaunchDeadline + 5s;

// Whether `pid` ended by `limit`; one still running then is ended with its process group.
bool ended_by(pid_t pid, Clock::time_point limit) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "the launch ended with status %d\n", status);
      return true;
    }
    if (done < 0) return true;
    if (Clock::now() >= limit) break;
    std::this_thread::sleep_for(20ms);
  }
  std::fprintf(stderr, "the launch had not ended by its limit, so it was ended\n");
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// Spawns the program as a later launch, in this process's environment; milliseconds to the
// hand-over's arrival, none when it did not arrive or the launch did not end within the limit.
std::optional<double> second_launch(const std::string& program, Instance& instance, int round) {
  const std::string marker = "kelpa://open?path=/flood-" + std::to_string(round);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so that a launch that became a running copy ends with its helpers.
    setpgid(0, 0);
    execl(program.c_str(), program.c_str(), marker.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  auto arrived = instance.wait_for(marker, start + kLaunchLimit);
  const bool ended = ended_by(pid, start + kLaunchLimit);
  if (!arrived || !ended) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*arrived - start).count();
}

// The program's folders, all inside `scratch`, for this process and every launch it starts, so
// that the instance folder comes from the program's own rule and no launch reaches the user's.
void use_folders_in(const fs::path& scratch) {
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_DATA_HOME", "data"},
                                                         {"XDG_CONFIG_HOME", "config"},
                                                         {"XDG_CACHE_HOME", "cache"},
                                                         {"XDG_STATE_HOME", "state"},
                                                         {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& [name, folder] : folders) {
    const fs::path path = scratch / folder;
    fs::create_directories(path);
    chmod(path.c_str(), 0700);
    setenv(name, path.c_str(), 1);
  }
  // The machine's runtime folders too (a test build's stand-in for /run/user), so that a copy
  // of the user's own that runs is never the one the launches find.
  const fs::path machine = scratch / "machine-run";
  const fs::path own = machine / std::to_string(getuid());
  fs::create_directories(own);
  chmod(own.c_str(), 0700);
  setenv("KELPA_TEST_RUNTIME_FOLDERS", machine.c_str(), 1);
}

// ---- The loopback listener.

// A browser's request for the callback; milliseconds from its connect to the wait's code.
std::optional<double> sign_in_callback(const std::string& self, int clients,
                                       std::optional<bool> held) {
  auto listener = kelpa::auth::LoopbackListener::bind();
  if (!listener) return std::nullopt;
  const std::uint16_t port = listener->port();
  std::stop_source stop;
  Clock::time_point got_code;
  std::string code;
  std::atomic<bool> finished = false;
  std::thread waiting([&] {
    auto result =
        kelpa::auth::await_sign_in_callback(*listener, "flood-state", "", stop.get_token());
    got_code = Clock::now();
    if (result && *result) code = **result;
    finished = true;
  });
  pid_t hostile = -1;
  if (held) hostile = start_hostile(self, {false, "", port, *held}, clients);

  const auto start = Clock::now();
  int browser = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const std::string request =
      "GET /callback?code=flood-code&state=flood-state HTTP/1.1\r\nHost: 127.0.0.1:" +
      std::to_string(port) +
      "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: text/html\r\n"
      "Connection: keep-alive\r\n\r\n";
  // For the log, where a lost callback went: how long the connect took, what came back.
  double connect_ms = -1;
  std::size_t page_bytes = 0;
  std::string ended = "not connected";
  if (connect(browser, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    connect_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    (void)!send(browser, request.data(), request.size(), MSG_NOSIGNAL);
    // The page, then the listener's end of the connection; the browser closes its own.
    char page[4096];
    pollfd p{browser, POLLIN, 0};
    ended = "no answer in 15 s";
    while (poll(&p, 1, 15000) == 1) {
      const ssize_t n = recv(browser, page, sizeof page, 0);
      if (n > 0) {
        page_bytes += static_cast<std::size_t>(n);
        continue;
      }
      ended = n == 0 ? "closed" : std::string("reset (") + std::strerror(errno) + ")";
      break;
    }
  }
  close(browser);
  // A browser whose connection was pushed out gets no code through: the wait is stopped.
  for (int i = 0; i < 150 && !finished; ++i) std::this_thread::sleep_for(100ms);
  stop.request_stop();
  waiting.join();
  stop_process(hostile);
  if (code != "flood-code") {
    std::fprintf(stderr, "lost: connect %.1f ms, %zu bytes of answer, then %s\n", connect_ms,
                 page_bytes, ended.c_str());
    return std::nullopt;
  }
  std::fprintf(stderr, "callback: connect %.1f ms\n", connect_ms);
  return std::chrono::duration<double, std::milli>(got_code - start).count();
}

// ---- The table.

struct Figures {
  std::vector<double> ms;
  int lost = 0;
  void add(std::optional<double> value) {
    if (value)
      ms.push_back(*value);
    else
      ++lost;
  }
  std::string spread() const {
    if (ms.empty()) return std::to_string(lost) + " lost";
    char text[96];
    std::snprintf(text, sizeof text, "%.0f–%.0f ms, %d lost",
                  *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                  lost);
    return text;
  }
};

std::string load_average() {
  FILE* file = std::fopen("/proc/loadavg", "r");
  char text[64] = {};
  if (file != nullptr) {
    if (std::fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
    std::fclose(file);
  }
  std::string load(text);
  // The three averages.
  std::size_t cut = 0;
  for (int spaces = 0; cut < load.size() && spaces < 3; ++cut) spaces += load[cut] == ' ';
  return load.substr(0, cut > 0 ? cut - 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--hostile") {
    HostileTarget target;
    target.unix_socket = std::string(argv[2]) == "unix";
    if (target.unix_socket)
      target.path = argv[3];
    else
      target.port = static_cast<std::uint16_t>(std::atoi(argv[3]));
    target.held = std::string(argv[4]) == "held";
    run_hostile(target, std::atoi(argv[5]));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <kelpa-timer program> [rounds] [clients]\n", argv[0]);
    return 2;
  }
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string program = fs::absolute(argv[1]);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int clients = argc > 3 ? std::atoi(argv[3]) : 1000;
  signal(SIGPIPE, SIG_IGN);
  // The program's folders for this process and its launches, and the instance's within them.
  const fs::path scratch = fs::temp_directory_path() / ("kelpa-flood-" + std::to_string(getpid()));
  use_folders_in(scratch);
  const std::string load_before = load_average();

  Figures launch_quiet, launch_held, launch_churn, callback_quiet, callback_held, callback_churn;
  for (int round = 0; round < rounds; ++round) {
    // Instance rounds, each on a fresh instance.
    for (int kind = 0; kind < 3; ++kind) {
      Instance instance;
      if (!instance.ok()) return 1;
      pid_t hostile = -1;
      if (kind > 0)
        hostile =
            start_hostile(self, {true, instance.socket_path().string(), 0, kind == 1}, clients);
      auto took = second_launch(program, instance, round);
      stop_process(hostile);
      (kind == 0 ? launch_quiet : kind == 1 ? launch_held : launch_churn).add(took);
      std::fprintf(stderr, "round %d instance %s: %s ms\n", round,
                   kind == 0   ? "quiet"
                   : kind == 1 ? "held"
                               : "reconnecting",
                   took ? std::to_string(*took).c_str() : "lost");
    }
    for (int kind = 0; kind < 3; ++kind) {
      auto took = sign_in_callback(self, clients,
                                   kind == 0 ? std::nullopt : std::optional<bool>(kind == 1));
      (kind == 0 ? callback_quiet : kind == 1 ? callback_held : callback_churn).add(took);
      std::fprintf(stderr, "round %d callback %s: %s ms\n", round,
                   kind == 0   ? "quiet"
                   : kind == 1 ? "held"
                               : "reconnecting",
                   took ? std::to_string(*took).c_str() : "lost");
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  const std::string n = std::to_string(clients);
  // Each flood against the same with none; a row without samples fails.
  const auto row = [&](const std::string& figure, const Figures& flood, const Figures& quiet) {
    return kelpa::bench::print_median_row(figure + " (median; " + flood.spread() + ")", flood.ms,
                                          quiet.ms, "ms", "<= 1000 ms");
  };
  bool every_row = row("second launch, " + n + " held", launch_held, launch_quiet);
  every_row &= row("second launch, " + n + " reconnecting", launch_churn, launch_quiet);
  every_row &= row("sign-in callback, " + n + " silent held", callback_held, callback_quiet);
  every_row &= row("sign-in callback, " + n + " reconnecting", callback_churn, callback_quiet);
  std::printf("no flood: launch %s; callback %s\n", launch_quiet.spread().c_str(),
              callback_quiet.spread().c_str());
  std::printf("load average before: %s; after: %s\n", load_before.c_str(), load_average().c_str());
  return every_row ? 0 : 1;
}
