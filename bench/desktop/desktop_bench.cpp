// Whole-program measurements under Xvfb, each beside a bare GTK 3 + WebKitGTK program (one
// window, one web view, a small local page) measured in the same run:
//  - time from spawn to the popover's first paint after its page loaded, against the bare
//    window's first paint after its page loaded (median of the rounds);
//  - private memory (Private_Clean + Private_Dirty of smaps_rollup) of the native process and
//    of all its processes with the popover shown;
//  - wake-ups (voluntary context switches of every thread) and CPU time of the native process over
//  an
//    idle minute with the popover hidden, against the bare program idle.
// Run through run_desktop_bench.sh, which gives it a display, a bus and a keyring.

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/bench_table.hpp"
#include "platform/linux/first_paint_trace.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/kept_sign_in.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bare program: paints a small local page, prints "first paint" after the first frame
// painted once the load finished (the program's own trace, the same code), and stays (idle)
// until it is killed.
int bare_window(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 560);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED)
                       kelpa::platform::linux_desktop::trace_first_paint_after_load(GTK_WIDGET(v));
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><body><h1>Kelpa</h1><p>local page</p></body>",
                            "file:///");
  gtk_main();
  return 1;
}

// A started process whose standard error is read for its "first paint" line.
struct Child {
  pid_t pid = -1;
  int err = -1;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Milliseconds until the child writes a line containing "first paint"; -1 when it does not
// within 30 s. Whatever it writes afterwards is read and dropped, so it never blocks on a full
// pipe.
double wait_first_paint(const Child& child, Clock::time_point start) {
  int fd = dup(child.err);
  auto deadline = start + 30s;
  std::string seen;
  double ms = -1;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find("first paint") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (seen.size() > 65536) seen.erase(0, seen.size() - 64);
  }
  std::thread([fd] {
    char rest[4096];
    while (read(fd, rest, sizeof rest) > 0) {
    }
    close(fd);
  }).detach();
  return ms;
}

// The process and everything below it.
std::vector<pid_t> tree(pid_t root) {
  std::vector<pid_t> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    fs::path tasks = "/proc/" + std::to_string(all[i]) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      std::ifstream children(task.path() / "children");
      pid_t child = 0;
      while (children >> child) all.push_back(child);
    }
  }
  return all;
}

void stop(const Child& child) {
  for (pid_t p : tree(child.pid)) kill(p, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  close(child.err);
}

long private_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long total = 0;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
      total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

long tree_private_kib(pid_t root) {
  long total = 0;
  for (pid_t p : tree(root)) total += private_kib(p);
  return total;
}

// Voluntary context switches of each thread by its id, and user + system CPU time in clock ticks.
struct Activity {
  std::map<long, long> switches;
  std::map<long, std::string> names;
  long ticks = 0;
};

Activity activity(pid_t pid) {
  Activity a;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    const long tid = std::atol(task.path().filename().c_str());
    long& switches = a.switches[tid];
    std::getline(std::ifstream(task.path() / "comm"), a.names[tid]);
    while (std::getline(status, line)) {
      // A thread that went to sleep and was woken; preemptions by a busy machine are not.
      if (line.starts_with("voluntary_ctxt_switches:"))
        switches += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) a.ticks += std::atol(field.c_str());
  }
  return a;
}

struct Idle {
  double wakeups_per_s = 0;
  double cpu_ms_per_min = 0;
  // The threads that woke most, for the log: "name (tid) count".
  std::string busiest;
};

// Switches of the threads alive at the end, each counted from the start or from 0 when it
// began later (a thread that ended on the way takes its switches with it).
Idle measure_idle(pid_t pid, std::chrono::seconds span) {
  Activity before = activity(pid);
  std::this_thread::sleep_for(span);
  Activity after = activity(pid);
  long switches = 0;
  std::vector<std::pair<long, long>> by_thread;
  for (const auto& [tid, count] : after.switches) {
    auto earlier = before.switches.find(tid);
    const long woke = count - (earlier == before.switches.end() ? 0 : earlier->second);
    switches += woke;
    by_thread.emplace_back(woke, tid);
  }
  std::sort(by_thread.rbegin(), by_thread.rend());
  std::string busiest;
  for (std::size_t i = 0; i < by_thread.size() && i < 6; ++i) {
    auto [woke, tid] = by_thread[i];
    busiest += after.names[tid] + " (" + std::to_string(tid) + ") " + std::to_string(woke) + "; ";
  }
  double seconds = std::chrono::duration<double>(span).count();
  double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(switches) / seconds,
          static_cast<double>(after.ticks - before.ticks) * tick_ms * 60.0 / seconds, busiest};
}

double median(std::vector<double> v) {
  std::erase_if(v, [](double x) { return x < 0; });
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void write_settings(const fs::path& data, bool shown) {
  fs::create_directories(data / "work.kelpa.timer");
  nlohmann::json settings = {{"mini", false}, {"shown", shown}, {"autostartArgs", true}};
  std::ofstream(data / "work.kelpa.timer" / "settings.json") << settings.dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <kelpa-timer> [rounds] [idle seconds]\n", argv[0]);
    return 2;
  }
  std::string program = argv[1];
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  auto idle_span = std::chrono::seconds(argc > 3 ? std::max(1, std::atoi(argv[3])) : 60);
  std::string self = fs::canonical("/proc/self/exe").string();
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home == nullptr) {
    std::fprintf(stderr, "XDG_DATA_HOME must name the bench's own folder\n");
    return 2;
  }

  kelpa::fake_service::FakeService service;
  if (!kelpa::testing::keep_sign_in_to(service)) {
    std::fprintf(stderr, "could not store the sign-in in the keyring\n");
    return 1;
  }
  const std::vector<std::string> program_env = {"KELPA_URL=" + service.origin(),
                                                "KELPA_TRACE_FIRST_PAINT=1"};
  // Launched at login, so that no main window opens beside the popover.
  const std::vector<std::string> program_argv = {program, "--autostart"};
  const std::vector<std::string> bare_argv = {self, "--bare"};
  const std::vector<std::string> trace = {"KELPA_TRACE_FIRST_PAINT=1"};

  // First paint, alternating the two so that load changes hit both alike.
  write_settings(data_home, true);
  std::vector<double> bare_ms, program_ms;
  for (int i = 0; i <= rounds; ++i) {
    auto start = Clock::now();
    Child bare = spawn(bare_argv, trace);
    double b = wait_first_paint(bare, start);
    stop(bare);
    start = Clock::now();
    Child real = spawn(program_argv, program_env);
    double p = wait_first_paint(real, start);
    stop(real);
    if (i == 0) continue;  // the first round warms the caches for both
    bare_ms.push_back(b);
    program_ms.push_back(p);
    std::this_thread::sleep_for(300ms);
  }

  // Memory with the popover shown and drawn.
  Child bare = spawn(bare_argv, trace);
  wait_first_paint(bare, Clock::now());
  Child real = spawn(program_argv, program_env);
  wait_first_paint(real, Clock::now());
  std::this_thread::sleep_for(3s);
  long bare_native = private_kib(bare.pid), bare_all = tree_private_kib(bare.pid);
  long real_native = private_kib(real.pid), real_all = tree_private_kib(real.pid);
  stop(real);
  stop(bare);

  // An idle minute with the popover hidden, the bare program idle beside it.
  write_settings(data_home, false);
  bare = spawn(bare_argv, trace);
  wait_first_paint(bare, Clock::now());
  real = spawn(program_argv, program_env);
  std::thread([&real] { wait_first_paint(real, Clock::now()); }).detach();  // reads it, no paint
  std::this_thread::sleep_for(5s);  // start-up and the first poll are over
  Idle bare_idle, real_idle;
  std::thread bare_thread([&] { bare_idle = measure_idle(bare.pid, idle_span); });
  real_idle = measure_idle(real.pid, idle_span);
  bare_thread.join();
  stop(real);
  stop(bare);

  using kelpa::bench::print_row;
  std::printf("rounds %d; idle span %llds\n", rounds, static_cast<long long>(idle_span.count()));
  std::printf("woke most, native process: %s\nwoke most, bare program: %s\n",
              real_idle.busiest.c_str(), bare_idle.busiest.c_str());
  print_row("popover first paint / bare WebKitGTK first paint (median)", median(program_ms),
            median(bare_ms), "ms", "<= 1.1");
  print_row("private memory, native process / bare", real_native / 1024.0, bare_native / 1024.0,
            "MB", "<= 1.05");
  print_row("private memory, all processes, popover shown / bare", real_all / 1024.0,
            bare_all / 1024.0, "MB", "<= 1.2");
  print_row("idle wake-ups a second, native process, popover hidden / bare idle",
            real_idle.wakeups_per_s, bare_idle.wakeups_per_s, "/s", "<= 2 /s");
  print_row("idle CPU, native process, popover hidden / bare idle", real_idle.cpu_ms_per_min,
            bare_idle.cpu_ms_per_min, "ms/min", "-");
  return 0;
}
