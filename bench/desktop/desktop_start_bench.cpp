// Whole-program measurements under Xvfb, in one run (not part of make test):
//  - start of the real program, signed in, up to its first published "timer://state" (the
//    state published from the first timer-view reply, seen as the service answering it),
//    next to a bare WebKitGTK window loading a local page up to its first paint;
//  - resident memory of the native process and of all its processes with the popover open.
// Run through run_desktop_bench.sh, which gives it a display, a bus and a keyring.

#include <gtk/gtk.h>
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
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_service/fake_service.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bare window: paints a small local page, prints "painted" on its first frame, ends.
int bare_window(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 560);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  static bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                   }),
                   nullptr);
  gtk_widget_add_tick_callback(
      view,
      +[](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
        if (!loaded) return G_SOURCE_CONTINUE;
        std::puts("painted");
        std::fflush(stdout);
        _exit(0);
      },
      nullptr, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><body><h1>Kelpa</h1><p>local page</p></body>",
                            "file:///");
  gtk_main();
  return 1;
}

// Milliseconds from spawn until the child prints a line.
double time_bare(const std::string& self) {
  auto start = Clock::now();
  FILE* child = popen((self + " --bare 2>/dev/null").c_str(), "r");
  char line[64] = {};
  bool painted = child != nullptr && std::fgets(line, sizeof line, child) != nullptr;
  if (child != nullptr) pclose(child);
  if (!painted) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// The process and everything below it.
std::vector<pid_t> tree(pid_t root) {
  std::vector<pid_t> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::ifstream children("/proc/" + std::to_string(all[i]) + "/task/" + std::to_string(all[i]) +
                           "/children");
    pid_t child = 0;
    while (children >> child) all.push_back(child);
  }
  return all;
}

struct ProgramRun {
  double ms = -1;
  long native_kib = 0;
  long all_kib = 0;
};

ProgramRun time_program(const std::string& program, kelpa::fake_service::FakeService& service,
                        bool measure_memory) {
  ProgramRun run;
  service.clear_log();
  std::string origin = service.origin();
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("KELPA_URL", origin.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (service.wait_for_requests_to("GET", "/api/v1/timer", 1, 30s)) {
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  if (measure_memory) {
    std::this_thread::sleep_for(3s);  // the popover's page loaded and drawn
    run.native_kib = rss_kib(pid);
    for (pid_t p : tree(pid)) run.all_kib += rss_kib(p);
  }
  for (pid_t p : tree(pid)) kill(p, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <kelpa-timer> [rounds]\n", argv[0]);
    return 2;
  }
  std::string program = argv[1];
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string self = fs::canonical("/proc/self/exe").string();

  kelpa::fake_service::FakeService service;
  auto tokens = service.issue_tokens();
  nlohmann::json session = {{"server", service.origin()},
                            {"clientId", tokens.client_id},
                            {"accessToken", tokens.access_token},
                            {"refreshToken", tokens.refresh_token},
                            {"accessExpiresAt", 4102444800000}};
  std::string store =
      "printf '%s' '" + session.dump() +
      "' | secret-tool store --label='Kelpa Timer' xdg:schema work.kelpa.timer.Credential "
      "service work.kelpa.timer account sign-in";
  if (std::system(store.c_str()) != 0) {
    std::fprintf(stderr, "could not store the sign-in in the keyring\n");
    return 1;
  }

  std::vector<double> bare_ms;
  std::vector<double> program_ms;
  ProgramRun memory;
  (void)time_bare(self);  // warm the caches once for both
  for (int i = 0; i < rounds; ++i) {
    bare_ms.push_back(time_bare(self));
    auto run = time_program(program, service, i == rounds - 1);
    program_ms.push_back(run.ms);
    if (i == rounds - 1) memory = run;
  }
  double bare = median(bare_ms);
  double real = median(program_ms);
  std::printf(
      "start, median of %d: program to first timer://state %.0f ms; bare WebKitGTK window to first "
      "paint "
      "%.0f ms; ratio %.2f (goal <= 1.3)\n",
      rounds, real, bare, bare > 0 ? real / bare : 0.0);
  std::printf(
      "memory with the popover open: native process %.1f MB (goal <= 25 MB); all its processes "
      "%.1f MB\n",
      memory.native_kib / 1024.0, memory.all_kib / 1024.0);
  return 0;
}
