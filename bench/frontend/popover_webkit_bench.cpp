// The popover page in a real WebKitGTK window: what its web process costs while shown and
// idle with a timer running, against a page that sets as many clock texts a second (two) in the
// same web context; and how a state event and a first draw of a list of 0, 200 and 1,000 rows
// compare with an empty animation frame in the same page. Run under Xvfb by run.sh.
// Usage: [seconds] [rounds]

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/bench_table.hpp"
#include "clock_page.hpp"
#include "desktop/popover_page.hpp"

namespace kd = kelpa::desktop_tests;

namespace {

using kelpa::bench::kClockPage;

struct Usage {
  double cpu_s = 0;
  long switches = 0;
  std::map<std::string, long> by_thread;  // "pid/tid": voluntary switches
};

// The process's CPU time as the scheduler counts it; its clock ticks (utime + stime, each a
// whole tick or none, too coarse for an idle minute) only where that clock can't be read.
double cpu_seconds(pid_t pid, long ticks, long ticks_per_second) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  return static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
}

// CPU time and context switches (all threads) of this process's web processes.
Usage web_process_usage() {
  Usage u;
  const long ticks = sysconf(_SC_CLK_TCK);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return u;
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = kd::read_text_file("/proc/" + pid + "/stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1).rfind("WebKitWebProces", 0) != 0) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(rest), {}};
    // Fields from the state on: ppid is the 2nd, utime the 12th, stime the 13th.
    if (f.size() < 13 || std::stol(f[1]) != getpid()) continue;
    u.cpu_s += cpu_seconds(std::stoi(pid), std::stol(f[11]) + std::stol(f[12]), ticks);
    DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
    if (tasks == nullptr) continue;
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::ifstream status("/proc/" + pid + "/task/" + t->d_name + "/status");
      for (std::string line; std::getline(status, line);) {
        // A thread that went to sleep and was woken; preemptions by a busy machine are not.
        if (line.starts_with("voluntary_ctxt_switches:")) {
          const long n = std::stol(line.substr(line.find(':') + 1));
          u.switches += n;
          u.by_thread[pid + "/" + t->d_name] = n;
        }
      }
    }
    closedir(tasks);
  }
  closedir(proc);
  return u;
}

// From a while after the page is ready: a loaded page's first seconds (fonts, compiling its
// scripts, collecting what the first draw left) are no part of what it costs all day. Wake-ups
// per thread, so that a thread that ends on the way takes only its own counts.
Usage idle_cost(kd::PopoverPage& page, const char* ready, int seconds) {
  if (!page.wait_for(ready, 20000)) std::fprintf(stderr, "page not ready: %s\n", ready);
  kd::serve_ms(15000);
  Usage a = web_process_usage();
  kd::serve_ms(seconds * 1000);
  Usage b = web_process_usage();
  long switches = 0;
  for (const auto& [thread, n] : b.by_thread) {
    auto earlier = a.by_thread.find(thread);
    switches += n - (earlier == a.by_thread.end() ? 0 : earlier->second);
  }
  return {b.cpu_s - a.cpu_s, switches, {}};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// "median (least–most)" of a figure's rounds.
std::string spread(const std::vector<double>& v, const char* format) {
  char text[96];
  const std::string f = std::string(format) + " (" + format + "–" + format + ")";
  std::snprintf(text, sizeof text, f.c_str(), median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

// A busy day: a running ticket, guidance, a meeting soon, to-dos and a week of tickets.
const char* kRealistic =
    "snapshot({ view: view({ running: "
    "runningTicket(),"
    " weekTickets: Array.from({ length: 24 }, (_, i) => ticket({ id: `w${i}`, key: `VRX-${300 + "
    "i}`,"
    " name: `Ticket number ${i}`, lastDay: i % 3 ? '2026-03-02' : '2026-03-04', totalMs: 600000 * "
    "(i + 1) })),"
    " weekGuidance: { workdays: [], months: [{ month: '2026-03', inWeek: 5, workdays: 22 }], "
    "projects: ["
    " { id: 'p1', name: 'Atlas', tracked: clock(3600000, 1), guidedMs: 36000000, hours: [{ month: "
    "'2026-03', hours: 160 }] }] } }) })";

// A week of `rows` tickets, the running one among them.
std::string big_snapshot(int rows) {
  return "snapshot({ view: view({ plan: [], meetings: [],"
         " running: runningTicket({ ticket: { ...runningTicket().ticket, id: 'w7' } }),"
         " weekTickets: Array.from({ length: " +
         std::to_string(rows) +
         " }, (_, i) => ticket({ id: `w${i}`, key: `VRX-${1000 + i}`,"
         " name: `Ticket number ${i}`, lastDay: '2026-03-04', totalMs: 60000 * (i + 1) })) }) })";
}

// The page says when a draw is done (the "popover-drawn" event, with the length of its list);
// the setup records the last one, from before the page's own scripts run.
std::string recording_draws(const std::string& setup) {
  return "(document.addEventListener('popover-drawn', (e) => { window.__drawn = e.detail; }, "
         "true), " +
         setup + ")";
}

// Medians in ms, each from an animation frame to the end of a later frame (the task posted
// from its animation frame callback runs once that frame's rendering is done):
//  - empty: nothing changed, one frame;
//  - event: a state event that moves one clock, to the end of the frame that shows it;
//  - draw: the list drawn anew (from an empty one), to the end of the frame that shows it.
// Each draw waits for the page's own signal, whose list must be as long as asked.
const char* kFrameRounds = R"((() => {
  window.__bench = null;
  const frame = () => new Promise((ok) => requestAnimationFrame(ok));
  const frame_done = () => new Promise((ok) => requestAnimationFrame(() => {
    const c = new MessageChannel();
    c.port1.onmessage = ok;
    c.port2.postMessage(null);
  }));
  const app = document.getElementById('app');
  const drawn = () => new Promise((ok) => app.addEventListener('popover-drawn',
    (e) => ok(e.detail.entries), { once: true }));
  const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  const big = window.__fake.snapshot;
  const small = { ...big, view: { ...big.view, weekTickets: [] } };
  const rounds = 60, warm = 10, event = [], draw = [], empty = [];
  let entries = 0;
  (async () => {
    for (let i = 0; i < rounds + warm; i++) {
      await frame();
      let t0 = performance.now();
      await frame_done();
      const e = performance.now() - t0;
      const moved = JSON.parse(JSON.stringify(big));
      moved.view.running.clock.ms += 1000 * (i + 1);
      await frame();
      t0 = performance.now();
      let done = drawn();
      window.__fake.emit(moved);
      await done;
      await frame_done();
      const d = performance.now() - t0;
      done = drawn();
      window.__fake.emit(small);
      await done;
      await frame_done();
      await frame();
      t0 = performance.now();
      done = drawn();
      window.__fake.emit(big);
      entries = await done;
      await frame_done();
      const f = performance.now() - t0;
      if (i >= warm) { empty.push(e); event.push(d); draw.push(f); }
    }
    window.__bench = { empty: median(empty), event: median(event), draw: median(draw), entries,
      rows: document.querySelectorAll('.list .row').length };
  })();
  return true;
})())";

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  gtk_init(nullptr, nullptr);
  // Rounds interleaved, each page fresh, so that the machine's load hits both alike.
  std::vector<double> clock_cpu, clock_wake, popover_cpu, popover_wake;
  const double per_minute = 60.0 / seconds;
  for (int round = 0; round < rounds; ++round) {
    {
      kd::PopoverPage page("null", 340, 560, kClockPage);
      const Usage u =
          idle_cost(page, "document.getElementById('clock').textContent !== '0:00:00'", seconds);
      clock_cpu.push_back(u.cpu_s * per_minute);
      clock_wake.push_back(static_cast<double>(u.switches) / seconds);
    }
    {
      kd::PopoverPage page(recording_draws(kRealistic));
      const Usage u =
          idle_cost(page, "window.__drawn && document.querySelector('.current.running')", seconds);
      popover_cpu.push_back(u.cpu_s * per_minute);
      popover_wake.push_back(static_cast<double>(u.switches) / seconds);
    }
  }
  struct Frames {
    int rows;
    double empty = 0, event = 0, draw = 0, entries = 0, drawn = 0;
  };
  std::vector<Frames> frames{{0}, {200}, {1000}};
  bool finished = true;
  for (Frames& f : frames) {
    kd::PopoverPage page(recording_draws(big_snapshot(f.rows)));
    // The list has every ticket and a few heads besides.
    const std::string ready =
        "window.__drawn && window.__drawn.entries >= " + std::to_string(f.rows);
    if (!page.wait_for(ready, 60000)) {
      std::fprintf(stderr, "%d rows: the page never drew its list\n", f.rows);
      finished = false;
      continue;
    }
    kd::serve_ms(1000);
    page.eval(kFrameRounds);
    auto r =
        page.wait_for("window.__bench", 240000) ? page.eval("window.__bench") : nlohmann::json();
    if (!r.is_object()) {
      std::fprintf(stderr, "%d rows: the frame rounds did not finish\n", f.rows);
      finished = false;
      continue;
    }
    f.empty = r.value("empty", 0.0);
    f.event = r.value("event", 0.0);
    f.draw = r.value("draw", 0.0);
    f.entries = r.value("entries", 0.0);
    f.drawn = r.value("rows", 0.0);
  }
  std::printf("WebKitGTK popover front end (%d rounds of %d s idle windows)\n", rounds, seconds);
  std::printf(
      "idle, CPU s a minute: popover %s, clock page %s; wake-ups a second: popover %s, "
      "clock page %s\n",
      spread(popover_cpu, "%.3f").c_str(), spread(clock_cpu, "%.3f").c_str(),
      spread(popover_wake, "%.1f").c_str(), spread(clock_wake, "%.1f").c_str());
  for (const Frames& f : frames)
    std::printf("%d rows: a list of %.0f entries, %.0f rows of them drawn; empty frame %.2f ms\n",
                f.rows, f.entries, f.drawn, f.empty);
  kelpa::bench::print_row(
      "popover shown, idle, a timer running: web process CPU a minute / clock page (median)",
      median(popover_cpu), median(clock_cpu), "s", "<= 1.2");
  kelpa::bench::print_row(
      "popover shown, idle, a timer running: web process wake-ups a second / clock page (median)",
      median(popover_wake), median(clock_wake), "/s", "<= 1.2");
  for (const Frames& f : frames) {
    const std::string rows = f.rows == 1000 ? "1,000" : std::to_string(f.rows);
    kelpa::bench::print_row("state event, " + rows + " rows, to next frame / empty frame", f.event,
                            f.empty, "ms", "<= 1.25");
  }
  for (const Frames& f : frames) {
    const std::string rows = f.rows == 1000 ? "1,000" : std::to_string(f.rows);
    kelpa::bench::print_row(
        "first draw, " + rows + " rows, to its frame / empty frame", f.draw, f.empty, "ms",
        f.rows == 1000 ? "as 200 rows: <= empty frame + 16 ms" : "<= empty frame + 16 ms");
  }
  return finished ? 0 : 1;
}
