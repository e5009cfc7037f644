// The steady-state cost of one tray tick (look computed and compared, nothing changed) against
// an empty call loop, and of applying a realistic timer reply against parsing its text alone.
// Prints each as a ratio of its baseline, measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "../support/realistic_view.hpp"
#include "../support/timing_reporter.hpp"
#include "app/state_change.hpp"
#include "app/timer_reply.hpp"
#include "app/tray.hpp"
#include "shell/event_sink.hpp"
#include "support/fake_windows/test_app.hpp"

namespace {

using json = nlohmann::ordered_json;

const std::string& reply_text() {
  static const std::string text = json{{"timer", kelpa::bench::realistic_view()}}.dump();
  return text;
}

// Emits into nothing, so that repetitions keep no payloads.
class NullSink final : public kelpa::shell::EventSink {
 public:
  std::expected<void, std::string> emit_all(std::string_view,
                                            const nlohmann::ordered_json&) override {
    return {};
  }
};

// The fakes of a test App, with events going nowhere.
struct Bench {
  kelpa::testing::TestApp t;
  NullSink sink;
  kelpa::app::App app{.context = t.context,
                      .timer = *t.timer,
                      .updates = nullptr,
                      .clock = t.clock,
                      .runtime = t.runtime,
                      .ui = t.ui,
                      .events = sink,
                      .shell_windows = t.shell_windows,
                      .tray = t.tray,
                      .notifier = t.notifier,
                      .autostart = t.autostart,
                      .credentials = t.credentials,
                      .opener = t.opener,
                      .shortcuts = t.shortcuts,
                      .deep_links = t.deep_links,
                      .folders = t.folders,
                      .windows = t.windows,
                      .report_failure = [](std::string_view) {},
                      .refresh_tray = {},
                      .applied = {}};
};

void BM_EmptyCall(benchmark::State& state) {
  std::function<void()> nothing = [] {};
  for (auto _ : state) {
    nothing();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptyCall);

void BM_TrayTickUnchanged(benchmark::State& state) {
  Bench b;
  kelpa::app::TrayArt art;
  (void)b.t.tray.build({});
  kelpa::app::apply_timer_reply(b.app, {200, json::parse(reply_text())});
  kelpa::app::refresh_tray(b.app, art);
  b.t.tray.clear_calls();
  // The fake clock stands still: every tick finds the look it cached.
  for (auto _ : state) {
    kelpa::app::refresh_tray(b.app, art);
    benchmark::ClobberMemory();
  }
  if (!b.t.tray.calls().empty()) state.SkipWithError("an unchanged look touched the tray");
}
BENCHMARK(BM_TrayTickUnchanged);

void BM_ParseReplyText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(reply_text()));
}
BENCHMARK(BM_ParseReplyText);

void BM_ApplyTimerReply(benchmark::State& state) {
  Bench b;
  // Reminders and look are known after the first reply, as in a steady day.
  kelpa::app::apply_timer_reply(b.app, {200, json::parse(reply_text())});
  for (auto _ : state) kelpa::app::apply_timer_reply(b.app, {200, json::parse(reply_text())});
  if (!b.app.timer.state.copy().view) state.SkipWithError("the view does not read");
}
BENCHMARK(BM_ApplyTimerReply);

void print_ratio(const kelpa::bench::TimingReporter& reporter, const std::string& name,
                 const std::string& baseline) {
  auto m = reporter.time_of(name), b = reporter.time_of(baseline);
  if (!m || !b || *b <= 0) return;
  std::printf("%s: %.1f x %s\n", name.c_str(), *m / *b, baseline.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelpa::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio(reporter, "BM_TrayTickUnchanged", "BM_EmptyCall");
  print_ratio(reporter, "BM_ApplyTimerReply", "BM_ParseReplyText");
  benchmark::Shutdown();
}
