// Whole-program measurements under Xvfb, each beside a bare GTK 3 + WebKitGTK program (one
// window, one web view, a small local page) measured in the same run:
//  - time from spawn to the first frame on screen that holds the popover's content (a timer
//    running), against the bare window's first frame that holds its page's content; both
//    judged on the screen's pixels, rounds interleaved, medians;
//  - private memory (Private_Clean + Private_Dirty of smaps_rollup) of the native process and
//    of all its processes with the popover shown, once it has stopped growing for 5 s;
//  - the same with the main window open too, showing the service's page, against the bare
//    program with a second view of that page at the main window's size;
//  - with the popover hidden and a tray host on the bus, a timer running and with none, from two
//    minutes after start: wake-ups (voluntary context switches of every thread) and CPU time of
//    the native process against the bare program idle, and CPU time of the web process against
//    the bare program's with its window hidden; both measured in the same windows, medians over
//    as many windows as there are rounds.
// Run through run_desktop_bench.sh, which gives it a display, a bus and a keyring.

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/bench_table.hpp"
#include "screen_watch.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/kept_sign_in.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bare program: a small local page in a window of the popover's size, shown, or with
// --hidden never shown; with --page URL a second window of the main window's size shows that
// page. It stays (idle) until it is killed.
int bare_window(int argc, char** argv) {
  bool hidden = false;
  const char* page = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hidden") hidden = true;
    if (arg == "--page" && i + 1 < argc) page = argv[++i];
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 560);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  if (hidden)
    gtk_widget_realize(window);
  else
    gtk_widget_show(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><body><h1>Kelpa</h1><p>local page</p></body>",
                            "file:///");
  if (page != nullptr) {
    GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(second), 1200, 820);
    GtkWidget* second_view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(second), second_view);
    gtk_widget_show(second_view);
    gtk_widget_show(second);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(second_view), page);
  }
  gtk_main();
  return 1;
}

// A started process; its standard error is drained so that it never blocks on a full pipe.
struct Child {
  pid_t pid = -1;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "a");
    if (out != nullptr) dup2(fileno(out), 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return {pid};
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

std::string name_of(pid_t pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name;
}

void stop(const Child& child) {
  for (pid_t p : tree(child.pid)) kill(p, SIGKILL);
  waitpid(child.pid, nullptr, 0);
}

// Private_Clean + Private_Dirty, or the dirty part alone.
long private_kib(pid_t pid, bool dirty_only = false) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long total = 0;
  while (std::getline(rollup, line)) {
    if ((!dirty_only && line.starts_with("Private_Clean:")) || line.starts_with("Private_Dirty:"))
      total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

// For the log: the mappings that hold most private memory, "name KiB (dirty KiB)".
std::string largest_private(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, std::pair<long, long>> by_name;
  std::string line, name;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) fields >> skip;
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anonymous]";
      name = name.substr(name.rfind('/') + 1);
    } else if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      const long kib = std::atol(line.c_str() + line.find(':') + 1);
      by_name[name].first += kib;
      if (line.starts_with("Private_Dirty:")) by_name[name].second += kib;
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [n, kib] : by_name) sorted.emplace_back(kib.first, n);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string out;
  for (std::size_t i = 0; i < sorted.size() && i < 8; ++i)
    out += sorted[i].second + " " + std::to_string(sorted[i].first) + " (" +
           std::to_string(by_name[sorted[i].second].second) + "); ";
  return out;
}

long tree_private_kib(pid_t root) {
  long total = 0;
  for (pid_t p : tree(root)) total += private_kib(p);
  return total;
}

// The web processes below `root` (the engine names them so).
std::vector<pid_t> web_processes(pid_t root) {
  std::vector<pid_t> found;
  for (pid_t p : tree(root))
    if (name_of(p).starts_with("WebKitWebProces")) found.push_back(p);
  return found;
}

// Voluntary context switches of each thread by its id, and user + system CPU time in clock ticks.
struct Activity {
  std::map<long, long> switches;
  std::map<long, long> thread_ticks;
  std::map<long, std::string> names;
  double cpu_ms = 0;
};

long cpu_ticks_of(const fs::path& stat_path) {
  std::ifstream stat(stat_path);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.rfind(')') == std::string::npos) return 0;
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  }
  return ticks;
}

long cpu_ticks(pid_t pid) { return cpu_ticks_of("/proc/" + std::to_string(pid) + "/stat"); }

// CPU time of the whole process in ms, threads that ended included, as the scheduler counts it.
// utime + stime are sampled at the clock tick: a process that wakes a few times a minute for a
// few ms each is counted whole ticks or none, an error the size of an idle minute's figure.
// The tick count only where the process's CPU clock can't be read.
double cpu_ms(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  return static_cast<double>(cpu_ticks(pid)) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Activity activity(pid_t pid) {
  Activity a;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    const long tid = std::atol(task.path().filename().c_str());
    long& switches = a.switches[tid];
    std::getline(std::ifstream(task.path() / "comm"), a.names[tid]);
    a.thread_ticks[tid] = cpu_ticks_of(task.path() / "stat");
    while (std::getline(status, line)) {
      // A thread that went to sleep and was woken; preemptions by a busy machine are not.
      if (line.starts_with("voluntary_ctxt_switches:"))
        switches += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  a.cpu_ms = cpu_ms(pid);
  return a;
}

double web_cpu_ms(pid_t root) {
  double ms = 0;
  for (pid_t p : web_processes(root)) ms += cpu_ms(p);
  return ms;
}

struct Idle {
  double wakeups_per_s = 0;
  double cpu_ms_per_min = 0;
  double web_cpu_ms_per_min = 0;
  // For the log: the threads that woke most, "name (tid) wake-ups/CPU ms", native and web.
  std::string busiest;
  std::string web_busiest;
  // For the log: each web process, in the order they started, "pid CPU ms a minute".
  std::string web_each;
  // What the stand-in tray host heard meanwhile.
  std::string host_heard;
};

// Per thread between two looks: wake-ups and CPU ms; the total wake-ups, and the six threads
// that woke most. A thread that began on the way counts from 0; one that ended takes its
// counts with it.
std::pair<long, std::string> busiest_threads(const Activity& before, const Activity& after) {
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    auto earlier = before.thread_ticks.find(tid);
    const long ticks =
        after.thread_ticks.at(tid) - (earlier == before.thread_ticks.end() ? 0 : earlier->second);
    busiest += after.names.at(tid) + " (" + std::to_string(tid) + ") " + std::to_string(woke) +
               "/" + std::to_string(static_cast<long>(static_cast<double>(ticks) * tick_ms)) +
               " ms; ";
  }
  return {switches, busiest};
}

// The clock tick a process started at (field 22 of its stat), to order processes by start.
long long start_tick(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.rfind(')') == std::string::npos) return 0;
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return std::atoll(field.c_str());
  }
  return 0;
}

// Private memory of each web process below `root` in KiB, in the order they started; for the
// log, the mappings that hold most of each.
std::vector<long> web_private_kib(pid_t root, std::string* largest = nullptr) {
  auto web = web_processes(root);
  std::ranges::sort(web, {}, start_tick);
  std::vector<long> kib;
  for (pid_t p : web) {
    kib.push_back(private_kib(p));
    if (largest != nullptr)
      *largest += "\n  " + std::to_string(kib.back()) + ": " + largest_private(p);
  }
  return kib;
}

Idle measure_idle(pid_t pid, std::chrono::seconds span) {
  auto web = web_processes(pid);
  std::ranges::sort(web, {}, start_tick);
  std::map<pid_t, double> each_before;
  for (pid_t p : web) each_before[p] = cpu_ms(p);
  Activity before = activity(pid);
  Activity web_before = web.empty() ? Activity{} : activity(web.front());
  const double web_ms_before = web_cpu_ms(pid);
  std::this_thread::sleep_for(span);
  Activity after = activity(pid);
  Activity web_after = web.empty() ? Activity{} : activity(web.front());
  const double web_ms_after = web_cpu_ms(pid);
  auto [switches, busiest] = busiest_threads(before, after);
  const double seconds = std::chrono::duration<double>(span).count();
  const double per_min = 60.0 / seconds;
  std::string web_each;
  for (pid_t p : web)
    web_each += std::to_string(p) + " " +
                std::to_string(static_cast<long>((cpu_ms(p) - each_before[p]) * per_min)) + " ms; ";
  return {static_cast<double>(switches) / seconds,
          (after.cpu_ms - before.cpu_ms) * per_min,
          (web_ms_after - web_ms_before) * per_min,
          busiest,
          busiest_threads(web_before, web_after).second,
          web_each,
          {}};
}

// A tray host's side of the bus, as a user's panel has one: the watcher the program registers
// with, and a listener for the items' label signals, served on a thread of its own.
class StandInHost {
 public:
  StandInHost() {
    std::string error;
    if (!watcher_.start(&error)) std::fprintf(stderr, "no stand-in watcher: %s\n", error.c_str());
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return loop_ != nullptr; });
  }
  ~StandInHost() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;
  // The label signals received so far, and the last label.
  std::pair<long, std::string> labels() {
    std::lock_guard lock(mutex_);
    return {count_, last_};
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus != nullptr)
      g_dbus_connection_signal_subscribe(
          bus, nullptr, "org.kde.StatusNotifierItem", "XAyatanaNewLabel", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* args, gpointer data) {
            auto* self = static_cast<StandInHost*>(data);
            const gchar* label = nullptr;
            g_variant_get(args, "(&s&s)", &label, nullptr);
            std::lock_guard lock(self->mutex_);
            ++self->count_;
            self->last_ = label;
          },
          this, nullptr);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      loop_ = loop;
    }
    ready_.notify_all();
    g_main_loop_run(loop);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  kelpa::fake_desktop::FakeWatcher watcher_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  long count_ = 0;
  std::string last_;
};

// The steps of one start, ms from the spawn; -1 for a step not seen.
struct StartSteps {
  double gtk = -1;        // GTK has its display
  double load = -1;       // the first web view is asked to load its page
  double web = -1;        // a web process runs
  double committed = -1;  // that page is committed
  double finished = -1;   // that page and what it loads are in
  double window = -1;     // the first pixels of a window on screen
  double content = -1;    // the first frame with the content
};

// The rounds that saw their frame (a round that did not is -1).
std::vector<double> seen(std::vector<double> v) {
  std::erase_if(v, [](double x) { return x < 0; });
  return v;
}

double median(const std::vector<double>& v) {
  return kelpa::bench::median_of(seen(v)).value_or(-1);
}

std::string join(const std::vector<double>& v) {
  std::string out;
  char text[32];
  for (double x : v) {
    std::snprintf(text, sizeof text, "%.4g", x);
    out += (out.empty() ? "" : " ") + std::string(text);
  }
  return out;
}

void write_settings(const fs::path& data, bool shown) {
  fs::create_directories(data / "work.kelpa.timer");
  nlohmann::json settings = {{"mini", false}, {"shown", shown}, {"autostartArgs", true}};
  std::ofstream(data / "work.kelpa.timer" / "settings.json") << settings.dump();
}

// Private memory of the process tree every second until neither it nor the native process
// has grown for 5 s (at most `limit`): {native, all} in KiB.
struct Memory {
  long native = 0;
  long all = 0;
  int seconds = 0;
  long native_dirty = 0;
  std::string largest;
};

// Samples both trees side by side, so that the machine's load hits them alike.
std::pair<Memory, Memory> settled_memory(pid_t a, pid_t b, std::chrono::seconds limit) {
  struct Track {
    pid_t pid;
    std::deque<long> all;
    bool settled = false;
    Memory last;
  } tracks[2] = {{a, {}, false, {}}, {b, {}, false, {}}};
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    bool every = true;
    for (Track& t : tracks) {
      if (t.settled) continue;
      t.last = {private_kib(t.pid), tree_private_kib(t.pid),
                static_cast<int>(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()),
                private_kib(t.pid, true), largest_private(t.pid)};
      t.all.push_back(t.last.all);
      if (t.all.size() > 6) t.all.pop_front();
      // No sample of the last 5 s above the one of 5 s ago (by more than 256 KiB of noise).
      if (t.all.size() == 6 &&
          std::ranges::all_of(t.all, [&](long x) { return x <= t.all.front() + 256; }))
        t.settled = true;
      every = every && t.settled;
    }
    if (every) break;
    std::this_thread::sleep_for(1s);
  }
  return {tracks[0].last, tracks[1].last};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <kelpa-timer> [rounds] [idle seconds] [log folder] [seconds before "
                 "the idle window]\n",
                 argv[0]);
    return 2;
  }
  std::string program = argv[1];
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  auto idle_span = std::chrono::seconds(argc > 3 ? std::max(1, std::atoi(argv[3])) : 60);
  const int idle_windows = rounds;
  fs::path logs = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
  // The hidden figures are those of the day a user spends with the program: start-up, the first
  // polls and the engine's settling (a garbage collection well after start) are over.
  auto idle_after = std::chrono::seconds(argc > 5 ? std::max(1, std::atoi(argv[5])) : 120);
  std::string self = fs::canonical("/proc/self/exe").string();
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home == nullptr) {
    std::fprintf(stderr, "XDG_DATA_HOME must name the bench's own folder\n");
    return 2;
  }
  // KELPA_BENCH_ONLY=first,memory,main,idle: only those parts (all when unset), for a quick look.
  const std::string only = std::getenv("KELPA_BENCH_ONLY") ? std::getenv("KELPA_BENCH_ONLY") : "";
  auto part = [&](const char* name) {
    return only.empty() || only.find(name) != std::string::npos;
  };
  kelpa::bench::ScreenWatch screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "no X display with XDamage\n");
    return 1;
  }

  // A day with a timer running, and one with none.
  kelpa::fake_service::FakeService running_day(kelpa::fake_service::Options{.demo = true});
  kelpa::fake_service::FakeService still_day;
  auto program_env = [](kelpa::fake_service::FakeService& service) {
    return std::vector<std::string>{"KELPA_URL=" + service.origin()};
  };
  // Launched at login, so that no main window opens beside the popover.
  const std::vector<std::string> program_argv = {program, "--autostart"};
  const std::vector<std::string> bare_argv = {self, "--bare"};
  const std::vector<std::string> bare_hidden_argv = {self, "--bare", "--hidden"};
  const fs::path program_log = logs / "desktop-program.stderr";
  const fs::path bare_log = logs / "desktop-bare.stderr";
  if (!kelpa::testing::keep_sign_in_to(running_day)) {
    std::fprintf(stderr, "could not store the sign-in in the keyring\n");
    return 1;
  }

  // First content on the pixels, alternating the two so that load changes hit both alike. The
  // first round of each finds how much ink its content has once it has settled; a later frame
  // holds the content when it has nine tenths of that ink. The steps on the way are marked the
  // same in both: those inside the process by the preloaded marks, the web process's start by
  // its appearing among the process's children, the window's first pixels on the screen.
  write_settings(data_home, true);
  const fs::path marks_library = fs::path(self).parent_path() / "libkelpa_start_marks.so";
  const fs::path marks_file = logs / "start-marks.txt";
  auto first_content = [&](const std::vector<std::string>& argv, std::vector<std::string> env,
                           const fs::path& log, std::size_t& full_ink, const std::string& shot) {
    StartSteps steps;
    screen.settle();
    std::error_code ignored;
    fs::remove(marks_file, ignored);
    env.push_back("LD_PRELOAD=" + marks_library.string());
    env.push_back("KELPA_BENCH_MARKS=" + marks_file.string());
    const auto start = Clock::now();
    auto since_start = [&](Clock::time_point at) {
      return std::chrono::duration<double, std::milli>(at - start).count();
    };
    Child child = spawn(argv, env, log);
    std::atomic<bool> looking = true;
    std::thread web_watch([&] {
      while (looking && steps.web < 0) {
        if (!web_processes(child.pid).empty()) steps.web = since_start(Clock::now());
        std::this_thread::sleep_for(1ms);
      }
    });
    if (full_ink == 0) {
      std::this_thread::sleep_for(6s);
      full_ink = screen.look().ink;
    } else {
      const std::size_t wanted = full_ink * 9 / 10;
      auto at = screen.wait_for(
          [&](const kelpa::bench::FrameLook& look) {
            if (steps.window < 0 && look.marked > 0) steps.window = since_start(Clock::now());
            return look.ink >= wanted;
          },
          30s);
      if (at) steps.content = since_start(*at);
      if (!shot.empty()) screen.save(shot);
    }
    looking = false;
    web_watch.join();
    stop(child);
    std::this_thread::sleep_for(300ms);
    // The first of each mark, on the same clock as `start`.
    const double start_s = std::chrono::duration<double>(start.time_since_epoch()).count();
    std::ifstream marks(marks_file);
    std::string name;
    double at = 0;
    while (marks >> name >> at) {
      double* step = name == "gtk"         ? &steps.gtk
                     : name == "load"      ? &steps.load
                     : name == "committed" ? &steps.committed
                     : name == "finished"  ? &steps.finished
                                           : nullptr;
      if (step != nullptr && *step < 0) *step = (at - start_s) * 1000.0;
    }
    return steps;
  };
  // KELPA_BENCH_COMPARE=<another kelpa-timer>: its first content too, in the same rounds, to
  // tell which build of the program a change of the figure came with.
  const char* compare = std::getenv("KELPA_BENCH_COMPARE");
  std::size_t bare_ink = 0, program_ink = 0, compare_ink = 0;
  std::vector<StartSteps> bare_steps, program_steps;
  std::vector<double> compare_ms;
  // A start of half a second on a shared machine varies by a tenth from one to the next: the
  // median of five moved by as much as the figure is asked to. Three times the rounds, each
  // a few seconds.
  const int first_rounds = rounds * 3;
  for (int i = 0; i <= first_rounds && part("first"); ++i) {
    const bool last = i == first_rounds;
    StartSteps b = first_content(bare_argv, {}, bare_log, bare_ink,
                                 last ? (logs / "first-content-bare.ppm").string() : "");
    StartSteps p = first_content(program_argv, program_env(running_day), program_log, program_ink,
                                 last ? (logs / "first-content-program.ppm").string() : "");
    double c = compare == nullptr
                   ? -1
                   : first_content({compare, "--autostart"}, program_env(running_day), program_log,
                                   compare_ink, "")
                         .content;
    if (i == 0) continue;  // the first round also warms the caches for both
    bare_steps.push_back(b);
    program_steps.push_back(p);
    compare_ms.push_back(c);
  }
  auto step = [](const std::vector<StartSteps>& rounds, double StartSteps::*which) {
    std::vector<double> out;
    for (const StartSteps& r : rounds) out.push_back(r.*which);
    return out;
  };
  const std::vector<double> bare_ms = step(bare_steps, &StartSteps::content);
  const std::vector<double> program_ms = step(program_steps, &StartSteps::content);
  if (compare != nullptr)
    std::printf("first content, ms, %s: %s (median %.1f; program %.1f, bare %.1f)\n", compare,
                join(compare_ms).c_str(), median(compare_ms), median(program_ms), median(bare_ms));

  // Memory with the popover shown and drawn, a timer running, once it has settled.
  Memory real_memory, bare_memory;
  if (part("memory")) {
    Child bare = spawn(bare_argv, {}, bare_log);
    Child real = spawn(program_argv, program_env(running_day), program_log);
    std::this_thread::sleep_for(3s);
    std::tie(real_memory, bare_memory) = settled_memory(real.pid, bare.pid, 90s);
    stop(real);
    stop(bare);
  }

  // Memory with the main window open beside the popover, as a start by the user (not at login)
  // opens it: the popover shown, the main window showing the service's page, the quick bar
  // built hidden; against the bare program with a second view of the same page at the main
  // window's size. Web processes in the order they started: the popover's (or the bare's small
  // page's) first.
  Memory real_main, bare_main;
  std::vector<long> real_main_web, bare_main_web;
  std::string real_main_largest, bare_main_largest;
  if (part("main")) {
    const std::string page = running_day.url("/focus");
    running_day.clear_log();
    Child bare = spawn({self, "--bare", "--page", page}, {}, bare_log);
    Child real = spawn({program}, program_env(running_day), program_log);
    if (!running_day.wait_for_requests_to("GET", "/focus", 2, 60s))
      std::fprintf(stderr, "the main window's page was not asked for by both\n");
    std::tie(real_main, bare_main) = settled_memory(real.pid, bare.pid, 90s);
    real_main_web = web_private_kib(real.pid, &real_main_largest);
    bare_main_web = web_private_kib(bare.pid, &bare_main_largest);
    stop(real);
    stop(bare);
  }
  // The service's pages: every web process but the first.
  auto service_pages_kib = [](const std::vector<long>& web) {
    long kib = 0;
    for (std::size_t i = 1; i < web.size(); ++i) kib += web[i];
    return kib;
  };
  auto join_kib = [](const std::vector<long>& web) {
    std::string out;
    for (long kib : web) out += (out.empty() ? "" : " ") + std::to_string(kib);
    return out;
  };

  // Idle with the popover hidden, the bare program idle beside it with its window hidden; with
  // a timer running, then with none.
  write_settings(data_home, false);
  // A tray host is on the bus, as on a user's desktop, so the tray's signals are sent. Both
  // are measured in the same windows, several one after the other: a window's figure moves
  // with what the engine happens to do in it (a collection, a timer of its own), the median
  // of several does not.
  struct IdleWindows {
    std::vector<Idle> real, bare;
  };
  auto hidden_idle = [&](kelpa::fake_service::FakeService& service) {
    StandInHost host;
    Child b = spawn(bare_hidden_argv, {}, bare_log);
    Child r = spawn(program_argv, program_env(service), program_log);
    std::this_thread::sleep_for(idle_after);
    IdleWindows windows;
    for (int i = 0; i < idle_windows; ++i) {
      Idle bare_idle, real_idle;
      const auto heard_before = host.labels().first;
      std::thread bare_thread([&] { bare_idle = measure_idle(b.pid, idle_span); });
      real_idle = measure_idle(r.pid, idle_span);
      const auto [heard, last] = host.labels();
      real_idle.host_heard =
          std::to_string(heard - heard_before) + " label signals, the last \"" + last + "\"";
      bare_thread.join();
      windows.real.push_back(real_idle);
      windows.bare.push_back(bare_idle);
    }
    stop(r);
    stop(b);
    return windows;
  };
  IdleWindows running, still;
  if (part("idle")) {
    running = hidden_idle(running_day);
    if (!kelpa::testing::keep_sign_in_to(still_day))
      std::fprintf(stderr, "could not store the second sign-in\n");
    still = hidden_idle(still_day);
  }
  // One figure of every window; for the log, the last window's detail.
  auto each = [](const std::vector<Idle>& windows, double Idle::*figure) {
    std::vector<double> out;
    for (const Idle& w : windows) out.push_back(w.*figure);
    return out;
  };
  auto last = [](const std::vector<Idle>& windows) {
    return windows.empty() ? Idle{} : windows.back();
  };
  const Idle running_idle = last(running.real), bare_running_idle = last(running.bare),
             still_idle = last(still.real);

  using kelpa::bench::print_row;
  std::printf("rounds %d (first content %d); idle windows %d of %llds\n", rounds, first_rounds,
              idle_windows, static_cast<long long>(idle_span.count()));
  std::printf("first content, ms: program %s; bare %s (ink %zu and %zu pixels)\n",
              join(program_ms).c_str(), join(bare_ms).c_str(), program_ink, bare_ink);
  std::printf("memory settled after %d s (program) and %d s (bare)\n", real_memory.seconds,
              bare_memory.seconds);
  std::printf("most private memory, KiB (dirty): program %s\nbare %s\n",
              real_memory.largest.c_str(), bare_memory.largest.c_str());
  std::printf(
      "main window open: settled after %d s (program) and %d s (bare); web processes by start, "
      "private KiB: program %s; bare %s\n",
      real_main.seconds, bare_main.seconds, join_kib(real_main_web).c_str(),
      join_kib(bare_main_web).c_str());
  std::printf("main window open, most private memory, KiB (dirty): program %s%s\nbare %s%s\n",
              real_main.largest.c_str(), real_main_largest.c_str(), bare_main.largest.c_str(),
              bare_main_largest.c_str());
  std::printf("idle windows from %llds after start; the detail below is the last window's\n",
              static_cast<long long>(idle_after.count()));
  std::printf(
      "web CPU ms a minute by window, hidden, timer running: %s; bare %s; no timer: %s; bare %s\n",
      join(each(running.real, &Idle::web_cpu_ms_per_min)).c_str(),
      join(each(running.bare, &Idle::web_cpu_ms_per_min)).c_str(),
      join(each(still.real, &Idle::web_cpu_ms_per_min)).c_str(),
      join(each(still.bare, &Idle::web_cpu_ms_per_min)).c_str());
  std::printf(
      "native wake-ups a second by window, hidden, timer running: %s; bare %s; no timer: %s; "
      "bare %s\n",
      join(each(running.real, &Idle::wakeups_per_s)).c_str(),
      join(each(running.bare, &Idle::wakeups_per_s)).c_str(),
      join(each(still.real, &Idle::wakeups_per_s)).c_str(),
      join(each(still.bare, &Idle::wakeups_per_s)).c_str());
  std::printf("woke most, hidden, timer running: %s\nwoke most, bare program: %s\n",
              running_idle.busiest.c_str(), bare_running_idle.busiest.c_str());
  std::printf("woke most, hidden, no timer: %s\n", still_idle.busiest.c_str());
  std::printf("the tray host heard, timer running: %s; no timer: %s\n",
              running_idle.host_heard.c_str(), still_idle.host_heard.c_str());
  std::printf("web process, hidden, timer running: %s\nweb process, bare, hidden: %s\n",
              running_idle.web_busiest.c_str(), bare_running_idle.web_busiest.c_str());
  std::printf(
      "each web process by start, CPU a minute, hidden, timer running: %s; no timer: %s; "
      "bare: %s\n",
      running_idle.web_each.c_str(), still_idle.web_each.c_str(),
      bare_running_idle.web_each.c_str());
  bool every_row = true;
  if (part("first"))
    every_row &= kelpa::bench::print_median_row(
        "exec to first frame with the panel's content / bare program's page content (median)",
        seen(program_ms), seen(bare_ms), "ms", "<= 1.05");
  if (part("first")) {
    const std::pair<const char*, double StartSteps::*> steps[] = {
        {"GTK has its display", &StartSteps::gtk},
        {"its page is asked for", &StartSteps::load},
        {"a web process runs", &StartSteps::web},
        {"the page is committed", &StartSteps::committed},
        {"the page has loaded", &StartSteps::finished},
        {"a window's first pixels", &StartSteps::window}};
    for (const auto& [name, which] : steps) {
      every_row &= kelpa::bench::print_median_row(
          std::string("start, exec to: ") + name + " / bare program's (median)",
          seen(step(program_steps, which)), seen(step(bare_steps, which)), "ms", "-");
    }
  }
  if (part("memory")) {
    print_row("private memory, all processes, popover shown, timer running, settled / bare",
              real_memory.all / 1024.0, bare_memory.all / 1024.0, "MB", "<= 1.15");
    print_row("private memory, native process, settled / bare", real_memory.native / 1024.0,
              bare_memory.native / 1024.0, "MB", "<= 1.05");
    print_row("private dirty memory, native process, settled / bare",
              real_memory.native_dirty / 1024.0, bare_memory.native_dirty / 1024.0, "MB", "-");
  }
  if (part("main")) {
    print_row(
        "private memory, all processes, main window open (popover + main window, quick bar built "
        "hidden), settled / bare, two views",
        real_main.all / 1024.0, bare_main.all / 1024.0, "MB", "<= 1.15");
    print_row("of which the web processes of the service's pages / bare's view of the same page",
              service_pages_kib(real_main_web) / 1024.0, service_pages_kib(bare_main_web) / 1024.0,
              "MB", "-");
  }
  if (!part("idle")) return every_row ? 0 : 1;
  using kelpa::bench::print_median_row;
  const std::string of = " (median of " + std::to_string(idle_windows) + " windows)";
  every_row &=
      print_median_row("popover hidden, a timer running: native wake-ups a second / bare idle" + of,
                       each(running.real, &Idle::wakeups_per_s),
                       each(running.bare, &Idle::wakeups_per_s), "/s", "<= 1.5 /s");
  every_row &=
      print_median_row("popover hidden, no timer: native wake-ups a second / bare idle" + of,
                       each(still.real, &Idle::wakeups_per_s),
                       each(still.bare, &Idle::wakeups_per_s), "/s", "<= 1.5 /s");
  every_row &= print_median_row(
      "popover hidden, a timer running: web process CPU a minute / bare, window hidden" + of,
      each(running.real, &Idle::web_cpu_ms_per_min), each(running.bare, &Idle::web_cpu_ms_per_min),
      "ms", "<= 1.2");
  every_row &= print_median_row(
      "popover hidden, no timer: web process CPU a minute / bare, window hidden" + of,
      each(still.real, &Idle::web_cpu_ms_per_min), each(still.bare, &Idle::web_cpu_ms_per_min),
      "ms", "<= 1.2");
  every_row &=
      print_median_row("popover hidden, a timer running: native CPU a minute / bare idle" + of,
                       each(running.real, &Idle::cpu_ms_per_min),
                       each(running.bare, &Idle::cpu_ms_per_min), "ms", "-");
  return every_row ? 0 : 1;
}
