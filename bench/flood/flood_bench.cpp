// How long a real second launch and a real sign-in callback take to get through while 1,000
// hostile local clients flood the instance socket or the loopback listener, against the same
// with no flood, measured in the same run with rounds interleaved:
//  - instance socket, 1,000 held: each hostile client connects, sends nothing and holds the
//    connection until the instance closes it, then connects again;
//  - instance socket, 1,000 reconnecting: each connects and closes at once, in a loop;
//  - loopback listener, 1,000 reconnecting silent clients: each connects, sends nothing until
//    the listener closes it, then connects again; and 1,000 that connect and close at once.
// The instance is the program's own server (UnixSingleInstance on a GLib main loop of its own
// thread); the launch is the kelpa-timer program given on the command line, started with the
// instance's runtime folder, timed from its spawn to the hand-over reaching the instance. The
// callback is a browser-like GET /callback, timed from its connect to the wait giving the code.
// The hostile clients run in a process of their own.
// Usage: kelpa_flood_bench <kelpa-timer program> [rounds] [clients]

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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
#include "auth/loopback_listener.hpp"
#include "platform/linux/unix_single_instance.hpp"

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

int connect_to(const HostileTarget& target) {
  if (target.unix_socket) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.path.c_str());
    // Blocking: a full queue is waited on in the kernel, as the launch waits.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Reset on close: a stream of closes would otherwise use up the local ports.
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(target.port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void* hostile_client(void* data) {
  const auto& target = *static_cast<const HostileTarget*>(data);
  for (;;) {
    int fd = connect_to(target);
    if (fd < 0) {
      sched_yield();
      continue;
    }
    if (target.held) {
      // Until the other side closes: then a read gives end of file (or a reset).
      char sink[256];
      while (recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
    close(fd);
  }
  return nullptr;
}

[[noreturn]] void run_hostile(const HostileTarget& target, int clients) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  for (int i = 0; i < clients; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &hostile_client,
                       const_cast<HostileTarget*>(&target)) != 0) {
      std::perror("pthread_create");
      _exit(1);
    }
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
// instance's sources go); records when each hand-over arrives.
class Instance {
 public:
  explicit Instance(fs::path folder) : folder_(std::move(folder)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~Instance() {
    quit_ = true;
    g_main_context_wakeup(nullptr);
    thread_.join();
  }
  bool ok() const { return ok_; }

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

// Spawns the program as a later launch; milliseconds to the hand-over's arrival, none when it
// did not arrive within 15 s.
std::optional<double> second_launch(const std::string& program, const fs::path& runtime,
                                    Instance& instance, int round) {
  const std::string marker = "kelpa://open?path=/flood-" + std::to_string(round);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    execl(program.c_str(), program.c_str(), marker.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto arrived = instance.wait_for(marker, start + 15s);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the launch ended with status %d\n", status);
  }
  if (!arrived) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*arrived - start).count();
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
  double median() const {
    if (ms.empty()) return 0;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  std::string spread() const {
    if (ms.empty()) return "none";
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
  // Each instance round gets a runtime folder of its own in here.
  const fs::path scratch = fs::temp_directory_path() / ("kelpa-flood-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string load_before = load_average();

  Figures launch_quiet, launch_held, launch_churn, callback_quiet, callback_held, callback_churn;
  for (int round = 0; round < rounds; ++round) {
    // Instance rounds, each on a fresh instance.
    for (int kind = 0; kind < 3; ++kind) {
      const fs::path runtime =
          scratch / ("run-" + std::to_string(round) + "-" + std::to_string(kind));
      fs::create_directories(runtime);
      chmod(runtime.c_str(), 0700);
      Instance instance(runtime / "work.kelpa.timer");
      if (!instance.ok()) return 1;
      pid_t hostile = -1;
      if (kind > 0) {
        hostile = start_hostile(
            self, {true, (runtime / "work.kelpa.timer/instance.sock").string(), 0, kind == 1},
            clients);
      }
      auto took = second_launch(program, runtime, instance, round);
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
  using kelpa::bench::print_row;
  print_row("second launch, " + n + " held (median; " + launch_held.spread() + ")",
            launch_held.median(), launch_quiet.median(), "ms", "<= 1000 ms");
  print_row("second launch, " + n + " reconnecting (median; " + launch_churn.spread() + ")",
            launch_churn.median(), launch_quiet.median(), "ms", "<= 1000 ms");
  print_row("sign-in callback, " + n + " silent held (median; " + callback_held.spread() + ")",
            callback_held.median(), callback_quiet.median(), "ms", "<= 1000 ms");
  print_row("sign-in callback, " + n + " reconnecting (median; " + callback_churn.spread() + ")",
            callback_churn.median(), callback_quiet.median(), "ms", "<= 1000 ms");
  std::printf("no flood: launch %s; callback %s\n", launch_quiet.spread().c_str(),
              callback_quiet.spread().c_str());
  std::printf("load average before: %s; after: %s\n", load_before.c_str(), load_average().c_str());
  const bool all_arrived = launch_held.lost + launch_churn.lost + callback_held.lost +
                               callback_churn.lost + launch_quiet.lost + callback_quiet.lost ==
                           0;
  return all_arrived ? 0 : 1;
}
