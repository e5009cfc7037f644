// Reading the typed timer view and writing the snapshot, against plain nlohmann parsing of
// the same view text in the same run. Prints each as a ratio of that baseline at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "../support/bench_table.hpp"
#include "../support/realistic_view.hpp"
#include "../support/timing_reporter.hpp"
#include "app/timer_snapshot.hpp"
#include "app/timer_view.hpp"
#include "util/json.hpp"

namespace {

using json = nlohmann::ordered_json;

// The text is dumped once, and every benchmark and every bytes figure works from these same bytes.
const std::string& view_text() {
  static const std::string text = kelpa::bench::realistic_view().dump();
  return text;
}

// The view is parsed fresh from the shared text. Indexing a non-const value with "look" inserts
// null when the key is missing.
kelpa::app::TimerSnapshot realistic_snapshot() {
  kelpa::app::TimerSnapshot s;
  s.phase = kelpa::app::TimerPhase::ready;
  s.view = json::parse(view_text());
  s.received_at = 1'772'442'942'000;
  s.server = "https://kelpa.work";
  s.look = s.view["look"];
  s.version = "0.4.0";
  return s;
}

void BM_PlainNlohmannParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(view_text()));
  // The bytes processed are the iterations times the text size. For example, 1000 iterations of a
  // 20 000-byte text count as 20 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view_text().size()));
}
BENCHMARK(BM_PlainNlohmannParse);

void BM_ReadTimerView(benchmark::State& state) {
  // Parsing happens outside the loop, so only the typed reading is timed.
  const json parsed = json::parse(view_text());
  for (auto _ : state) {
    auto v = kelpa::app::read_timer_view(parsed);
    if (!v) state.SkipWithError("the view does not read");
    benchmark::DoNotOptimize(v);
  }
  // The figure counts the text's size even though the input is already parsed, so that the byte
  // rate lines up with the parsing baseline.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view_text().size()));
}
BENCHMARK(BM_ReadTimerView);

void BM_SerializeSnapshot(benchmark::State& state) {
  // The snapshot is built once, so only serialisation is timed.
  const auto snapshot = realistic_snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(kelpa::app::serialize_timer_snapshot(snapshot));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view_text().size()));
}
BENCHMARK(BM_SerializeSnapshot);

// The event path: the ordered value that the event sink takes, then its text.
void BM_SnapshotJsonAndWrite(benchmark::State& state) {
  const auto snapshot = realistic_snapshot();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kelpa::util::write_json_ordered(kelpa::app::timer_snapshot_json(snapshot)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view_text().size()));
}
BENCHMARK(BM_SnapshotJsonAndWrite);

// Time per call of each benchmark as a share of plain nlohmann parsing.
void print_shares(const kelpa::bench::TimingReporter& reporter) {
  // These benchmarks do not use real time, so the names carry no suffix.
  auto base = reporter.times().find("BM_PlainNlohmannParse");
  // If the baseline did not run, nothing is printed.
  if (base == reporter.times().end()) return;
  std::printf("\nview text: %zu bytes; time per call as a share of plain nlohmann parsing:\n",
              view_text().size());
  for (const auto& [name, t] : reporter.times())
    if (name != base->first) std::printf("  %-28s %.3f\n", name.c_str(), t / base->second);
  struct Row {
    const char* figure;
    const char* name;
    const char* goal;
  };
  // Only these two benchmarks get a row with a goal. BM_SerializeSnapshot appears only in the list
  // of shares above.
  const Row rows[] = {
      {"reading the typed timer view / plain nlohmann parsing", "BM_ReadTimerView", "< 1"},
      {"the snapshot's event text / plain nlohmann parsing", "BM_SnapshotJsonAndWrite", "< 3"}};
  for (const auto& row : rows)
    if (auto t = reporter.time_of(row.name))
      kelpa::bench::print_row(row.figure, *t, base->second, "ns", row.goal);
}

}  // namespace

// Without an explicit return, main returns 0.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelpa::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_shares(reporter);
  benchmark::Shutdown();
}
