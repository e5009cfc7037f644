// The steady-state cost of one tray tick (look computed and compared, nothing changed) against
// an empty call loop, and of applying a realistic timer reply against parsing its text alone.
// Prints each as a ratio of its baseline, measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/state_change.hpp"
#include "app/timer_reply.hpp"
#include "app/tray.hpp"
#include "shell/event_sink.hpp"
#include "support/fake_windows/test_app.hpp"

namespace {

using nlohmann::json;

json clock(double ms, double rate) { return {{"ms", ms}, {"rate", rate}, {"resetsAt", nullptr}}; }

// A busy day: a running timer, three dozen projects with budgets, forty tickets and to-dos
// that only the front end reads, and thirty reminders.
std::string realistic_reply_text() {
    json v;
    v["asOf"] = "2026-03-02T09:15:42.123Z";
    v["dayEnds"] = "2026-03-02T23:00:00+01:00";
    v["today"] = clock(3'600'000, 1);
    v["running"] = {{"entryId", "entry-4711"},
                    {"project", {{"id", "project-3"}, {"name", "Atlas redesign"}}},
                    {"ticket", {{"id", "ticket-12"}, {"name", "Checkout flow"}}},
                    {"personal", false},
                    {"clock", clock(1'234'567, 1)}};
    v["hunter"] = {{"art", "fox-3"}, {"level", 7}};
    v["look"] = {{"theme", "dark"}, {"accent", "#7c5cff"}};
    for (int i = 0; i < 36; ++i)
        v["projects"].push_back({{"id", "project-" + std::to_string(i)},
                                 {"name", "Project number " + std::to_string(i)},
                                 {"month", {{"tracked", clock(i * 100'000.0, 0)}, {"budgetMs", 36'000'000 + i}}}});
    for (int i = 0; i < 40; ++i)
        v["tickets"].push_back({{"id", "ticket-" + std::to_string(i)},
                                {"name", "Ticket with a longer descriptive name " + std::to_string(i)},
                                {"tracked", clock(i * 60'000.0, 0)}});
    for (int i = 0; i < 40; ++i)
        v["todos"].push_back({{"id", "todo-" + std::to_string(i)}, {"title", "Do the thing " + std::to_string(i)}});
    for (int i = 0; i < 30; ++i)
        v["reminders"].push_back({{"id", "reminder-" + std::to_string(i)},
                                  {"title", "Stand-up in five minutes"},
                                  {"body", "Room 4, week " + std::to_string(i)}});
    return json{{"timer", v}}.dump();
}

const std::string& reply_text() {
    static const std::string text = realistic_reply_text();
    return text;
}

// Emits into nothing, so that repetitions keep no payloads.
class NullSink final : public kelpa::shell::EventSink {
public:
    std::expected<void, std::string> emit_all(std::string_view, const nlohmann::ordered_json&) override { return {}; }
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.iterations > 0) per_iteration_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_TrayTickUnchanged", "BM_EmptyCall");
        ratio("BM_ApplyTimerReply", "BM_ParseReplyText");
    }

private:
    void ratio(const std::string& name, const std::string& baseline) {
        auto m = per_iteration_.find(name), b = per_iteration_.find(baseline);
        if (m == per_iteration_.end() || b == per_iteration_.end() || b->second <= 0) return;
        std::printf("%s: %.1f x %s\n", name.c_str(), m->second / b->second, baseline.c_str());
    }
    std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
