// Splits the shown popover's idle cost: the popover page with a timer running, each round
// under one change (a style overridden, the tick stopped), beside the clock page, variants
// interleaved so that load hits them alike. Per variant: the web process's CPU a minute and
// wake-ups a second (medians and spread over the rounds), and the web threads that woke most.
// For finding what costs; `make bench` runs popover_webkit_bench instead. Run under Xvfb:
//   xvfb-run -a dbus-run-session -- kelpa_popover_idle_probe [seconds] [rounds] [variant...]

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "clock_page.hpp"
#include "desktop/popover_page.hpp"

namespace kd = kelpa::desktop_tests;

namespace {

using kelpa::bench::kClockPage;

struct Usage {
  double cpu_s = 0;
  long switches = 0;
  std::map<std::string, long> by_thread;  // "name" -> voluntary switches
};

double cpu_seconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Usage web_usage() {
  Usage u;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = kd::read_text_file("/proc/" + pid + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1).rfind("WebKitWebProces", 0) != 0) continue;
    if (std::atoi(stat.c_str() + close + 4) != getpid()) continue;
    u.cpu_s += cpu_seconds(std::atoi(pid.c_str()));
    DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
    while (tasks != nullptr) {
      dirent* t = readdir(tasks);
      if (t == nullptr) break;
      if (t->d_name[0] == '.') continue;
      const std::string task = "/proc/" + pid + "/task/" + t->d_name;
      std::string name = kd::read_text_file(task + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      std::ifstream status(task + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) {
          const long n = std::atol(line.c_str() + line.find(':') + 1);
          u.switches += n;
          u.by_thread[name] += n;
        }
      }
    }
    if (tasks != nullptr) closedir(tasks);
  }
  closedir(proc);
  return u;
}

const char* kRealistic =
    "snapshot({ view: view({ running: runningTicket(),"
    " weekTickets: Array.from({ length: 24 }, (_, i) => ticket({ id: `w${i}`, key: `VRX-${300 + "
    "i}`, name: `Ticket number ${i}`, lastDay: i % 3 ? '2026-03-02' : '2026-03-04', totalMs: "
    "600000 * (i + 1) })),"
    " weekGuidance: { workdays: [], months: [{ month: '2026-03', inWeek: 5, workdays: 22 }], "
    "projects: [ { id: 'p1', name: 'Atlas', tracked: clock(3600000, 1), guidedMs: 36000000, "
    "hours: [{ month: '2026-03', hours: 160 }] }] } }) })";

// A style added to the page: the policy refuses inline styles, so it goes in through the CSSOM.
std::string with_style(const std::string& css) {
  return "(() => { const s = new CSSStyleSheet(); s.replaceSync(`" + css +
         "`); document.adoptedStyleSheets = [...document.adoptedStyleSheets, s]; return true; "
         "})()";
}

struct Variant {
  std::string name;
  std::string change;  // a page expression run once the page is ready; empty for none
  bool clock_page = false;
  std::string html = "";  // the clock page grown: loaded in place of it when given
};

// The clock page grown toward the popover's document, its two writes a second the same: `rows`
// rows of the popover's shape (two lines of text in nested flex boxes, rounded, one lifted) below
// its texts, and with `deep` the two texts inside such boxes too.
std::string grown_clock_page(int rows, bool deep) {
  std::string page = kClockPage;
  std::string style =
      ".r { display: flex; align-items: center; gap: 6px; padding: 7px 6px 7px 9px; border: 1px "
      "solid transparent; border-radius: 8px; } .r:nth-child(3n) { background: #241e24; } .t { "
      "flex: 1; min-width: 0; display: flex; flex-direction: column; gap: 3px; } .t b, .t i { "
      "white-space: nowrap; overflow: hidden; text-overflow: ellipsis; font: 500 13px sans-serif; "
      "} .n { font-variant-numeric: tabular-nums; } ";
  std::string body = "<div>";
  for (int i = 0; i < rows; ++i)
    body += "<div class=r><div class=t><b>Ticket number " + std::to_string(i) +
            " with a longer name</b><i>VRX-" + std::to_string(300 + i) +
            " · Atlas</i></div><span class=n>" + std::to_string(i) + ":00:00</span></div>";
  body += "</div>";
  page.insert(page.find("</style>"), style);
  if (deep) {
    // Each text as the popover has it: in a line of a column of a flex row, beside others.
    const std::string clock = R"(<p id="clock">0:00:00</p>)";
    page.replace(
        page.find(clock), clock.size(),
        "<div class=r><div class=t><b>Running ticket</b><i>VRX-1</i></div>" + clock + "</div>");
  }
  page.insert(page.find("<script>"), body);
  return page;
}

// The clock page with a text field, as the popover has its search field, focused by the change.
std::string clock_page_with_field() {
  std::string page = kClockPage;
  page.insert(page.find("<script>"), "<input id=field type=search>");
  return page;
}

// The clock page writing its texts as the popover's tick does: the text node's data in place.
std::string clock_page_writing_data() {
  std::string page = kClockPage;
  for (const std::string name : {"clock", "elapsed"}) {
    const std::string write = name + ".textContent = text;";
    page.replace(page.find(write), write.size(), name + ".firstChild.data = text;");
  }
  return page;
}

std::vector<Variant> all_variants() {
  return {
      {"clock-page", "", true},
      {"popover", ""},
      {"no-tick", "(() => { for (let i = 0; i < 100000; i++) clearInterval(i); return true; })()"},
      {"opaque-bg", with_style("html, body, #app { background: #161216 !important; }")},
      {"no-shadow", with_style("* { box-shadow: none !important; }")},
      {"no-filter", with_style("* { filter: none !important; }")},
      {"no-transition", with_style("* { transition: none !important; }")},
      {"no-radius", with_style("* { border-radius: 0 !important; }")},
      {"no-overflow", with_style("* { overflow: visible !important; }")},
      {"no-ellipsis", with_style("* { text-overflow: clip !important; }")},
      {"sans", with_style("* { font-family: sans-serif !important; }")},
      {"no-tabular", with_style("* { font-variant-numeric: normal !important; }")},
      {"hide-list", with_style(".list { display: none !important; }")},
      // The tick's script runs whole but its two texts are never written: the script's cost.
      {"no-dom",
       "(() => { const d = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data'); "
       "Object.defineProperty(CharacterData.prototype, 'data', { get: d.get, set() {} }); "
       "return true; })()"},
      {"hide-live", with_style(".current-clock, .row-time { display: none !important; }")},
      // The two moving texts kept to themselves: their changes neither lay out nor paint
      // anything around them.
      {"contain-strict",
       with_style(".current-clock, .row-time.live { display: inline-block; contain: strict; "
                  "width: 4.8em; height: 1.3em; text-align: right; }")},
      {"contain-content", with_style(".current-clock, .row-time.live { contain: content; }")},
      // Each in a layer of its own.
      {"layer", with_style(".current-clock, .row-time.live { will-change: transform; }")},
      {"layer-contain",
       with_style(".current-clock, .row-time.live { display: inline-block; contain: strict; "
                  "width: 4.8em; height: 1.3em; will-change: transform; }")},
      // Nothing focused: a focused field's editing state goes to the program after each layout.
      {"blur",
       "(() => { document.activeElement?.blur(); return document.activeElement?.tagName ?? null; "
       "})()"},
      {"clock-input", "(() => { document.getElementById('field').focus(); return true; })()", true,
       clock_page_with_field()},
      {"clock-data", "", true, clock_page_writing_data()},
      {"grown-0-deep", "", true, grown_clock_page(0, true)},
      {"grown-8", "", true, grown_clock_page(8, false)},
      {"grown-24", "", true, grown_clock_page(24, false)},
      {"grown-24-deep", "", true, grown_clock_page(24, true)},
      // Counts the texts each tick rewrites (and where), for the log.
      {"mutations",
       "(() => { window.__mutations = {}; new MutationObserver((list) => { for (const m of list) "
       "{ const e = m.target.parentElement; const k = e ? e.tagName + '.' + e.className : '?'; "
       "window.__mutations[k] = (window.__mutations[k] ?? 0) + 1; } }).observe(document, { "
       "subtree: true, characterData: true, childList: true }); return true; })()"},
  };
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// KELPA_PROBE_WINDOWS=N: each page is measured in N windows one after another (rounds then
// count pages), to see whether a figure is the page settling or its steady cost.
int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* windows_text = std::getenv("KELPA_PROBE_WINDOWS");
  const int windows = windows_text == nullptr ? 1 : std::max(1, std::atoi(windows_text));
  std::vector<Variant> variants;
  for (const Variant& v : all_variants()) {
    bool wanted = argc <= 3;
    for (int i = 3; i < argc; ++i) wanted = wanted || v.name == argv[i];
    if (wanted) variants.push_back(v);
  }
  gtk_init(nullptr, nullptr);
  std::map<std::string, std::vector<double>> cpu, wake;
  std::map<std::string, std::map<std::string, long>> threads;
  for (int round = 0; round < rounds; ++round) {
    for (const Variant& v : variants) {
      Usage a, b;
      {
        kd::PopoverPage page(v.clock_page ? "null" : kRealistic, 340, 560,
                             !v.clock_page    ? ""
                             : v.html.empty() ? kClockPage
                                              : v.html);
        const char* ready = v.clock_page
                                ? "document.getElementById('clock').textContent !== '0:00:00'"
                                : "document.querySelector('.current.running')";
        if (!page.wait_for(ready, 30000)) std::fprintf(stderr, "%s: not ready\n", v.name.c_str());
        if (!v.change.empty()) page.eval(v.change);
        kd::serve_ms(15000);  // as the bench: the page's first seconds are over
        for (int w = 0; w < windows; ++w) {
          a = web_usage();
          kd::serve_ms(seconds * 1000);
          b = web_usage();
          if (windows > 1)
            std::fprintf(stderr, "%s window %d: %.3f s/min, %.1f /s\n", v.name.c_str(), w,
                         (b.cpu_s - a.cpu_s) * 60.0 / seconds,
                         static_cast<double>(b.switches - a.switches) / seconds);
        }
        // Whether the page was still live at the end: a page the engine throttles stops its
        // clock, and its cost is no longer what it is measured for.
        const auto said = page.eval(
            "document.visibilityState + ' ' + (document.getElementById('clock') ?? "
            "document.querySelector('.current.running'))?.textContent?.trim().slice(0, 40) + ' ' "
            "+ JSON.stringify(window.__mutations ?? null)");
        std::fprintf(stderr, "%s at the end: %s\n", v.name.c_str(), said.dump().c_str());
      }
      cpu[v.name].push_back((b.cpu_s - a.cpu_s) * 60.0 / seconds);
      wake[v.name].push_back(static_cast<double>(b.switches - a.switches) / seconds);
      for (const auto& [name, n] : b.by_thread) threads[v.name][name] += n - a.by_thread[name];
      std::fprintf(stderr, "round %d %s: %.3f s/min, %.1f /s\n", round, v.name.c_str(),
                   cpu[v.name].back(), wake[v.name].back());
    }
  }
  std::string load = kd::read_text_file("/proc/loadavg");
  std::printf("%d s windows, %d rounds; load %s", seconds, rounds, load.c_str());
  const double base_cpu = median(cpu["clock-page"]), base_wake = median(wake["clock-page"]);
  for (const Variant& v : variants) {
    auto& c = cpu[v.name];
    auto& w = wake[v.name];
    std::printf("%-14s cpu %.3f s/min (%.3f-%.3f) x%.2f; wake-ups %.1f/s (%.1f-%.1f) x%.2f;",
                v.name.c_str(), median(c), *std::min_element(c.begin(), c.end()),
                *std::max_element(c.begin(), c.end()), base_cpu > 0 ? median(c) / base_cpu : 0,
                median(w), *std::min_element(w.begin(), w.end()),
                *std::max_element(w.begin(), w.end()), base_wake > 0 ? median(w) / base_wake : 0);
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, n] : threads[v.name]) sorted.emplace_back(n, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (std::size_t i = 0; i < sorted.size() && i < 5; ++i)
      std::printf(" %s %.1f/s", sorted[i].second.c_str(),
                  static_cast<double>(sorted[i].first) / seconds / rounds);
    std::printf("\n");
  }
  return 0;
}
