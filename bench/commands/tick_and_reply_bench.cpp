// The steady-state cost of one tray tick (look computed and compared, nothing changed) against
// a tick whose look really changes, and as a share of its one-second period; and of applying a
// realistic timer reply against parsing its text alone. Baselines are measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "../support/bench_table.hpp"
#include "../support/realistic_view.hpp"
#include "../support/timing_reporter.hpp"
#include "app/state_change.hpp"
#include "app/timer_reply.hpp"
#include "app/tray.hpp"
#include "shell/event_sink.hpp"
#include "support/test_app/test_app.hpp"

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
  kelpa::app::App app = t.app_with({.events = &sink, .keep_failure_lines = false});
};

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

// A tick a minute apart from the last: the tooltip's clock moves, so the tray is updated.
void BM_TrayTickChanged(benchmark::State& state) {
  Bench b;
  kelpa::app::TrayArt art;
  (void)b.t.tray.build({});
  kelpa::app::apply_timer_reply(b.app, {200, json::parse(reply_text())});
  kelpa::app::refresh_tray(b.app, art);
  bool every_tick_changed = true;
  for (auto _ : state) {
    b.t.tray.clear_calls();  // the fake keeps every call; a long run must not grow it
    b.t.clock.advance(kelpa::runtime::Millis{60'000});
    kelpa::app::refresh_tray(b.app, art);
    every_tick_changed = every_tick_changed && !b.t.tray.calls().empty();
    benchmark::ClobberMemory();
  }
  if (!every_tick_changed) state.SkipWithError("a changed look left the tray alone");
}
BENCHMARK(BM_TrayTickChanged);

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

void print_row(const kelpa::bench::TimingReporter& reporter, const std::string& figure,
               const std::string& name, const std::string& baseline, const std::string& goal) {
  auto m = reporter.time_of(name), b = reporter.time_of(baseline);
  if (!m || !b) return;
  kelpa::bench::print_row(figure, *m, *b, "ns", goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelpa::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_row(reporter, "tray tick, nothing changed / tick that updates the tray",
            "BM_TrayTickUnchanged", "BM_TrayTickChanged", "< 1");
  if (auto tick = reporter.time_of("BM_TrayTickUnchanged"))
    kelpa::bench::print_row("tray tick, nothing changed / its 1 s period", *tick, 1e9, "ns",
                            "< 0.0001");
  print_row(reporter, "applying a realistic reply / parsing its text alone", "BM_ApplyTimerReply",
            "BM_ParseReplyText", "< 5");
  benchmark::Shutdown();
}
