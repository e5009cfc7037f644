#include "app/polling.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "app/tray.hpp"
#include "support/eventually.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/test_app/test_app.hpp"
#include "util/time.hpp"

namespace kelpa::app {
namespace {

using kelpa::testing::TestApp;
using runtime::Millis;

TimerView view_at(const char* as_of, const char* day_ends) {
  TimerView v;
  v.as_of = as_of;
  v.day_ends = day_ends;
  return v;
}

TEST(PollWait, TheDayEndRuleAndItsBounds) {
  const std::int64_t as_of = *util::parse_date_time_ms("2026-03-02T09:00:00Z");
  struct Case {
    const char* name;
    std::optional<TimerView> view;
    std::int64_t received_at;
    std::int64_t now;
    std::int64_t wait;
  } cases[] = {
      {"no view", std::nullopt, as_of, as_of, 30'000},
      {"day end 10 s ahead", view_at("2026-03-02T09:00:00Z", "2026-03-02T09:00:10Z"), as_of, as_of,
       12'000},
      {"service clock 5 s ahead", view_at("2026-03-02T09:00:00Z", "2026-03-02T09:00:20Z"),
       as_of - 5'000, as_of - 5'000, 22'000},
      {"exactly 30 s", view_at("2026-03-02T09:00:00Z", "2026-03-02T09:00:28Z"), as_of, as_of,
       30'000},
      {"30.001 s", view_at("2026-03-02T09:00:00Z", "2026-03-02T09:00:28.001Z"), as_of, as_of,
       30'000},
      {"29.999 s", view_at("2026-03-02T09:00:00Z", "2026-03-02T09:00:27.999Z"), as_of, as_of,
       29'999},
      {"day end passed", view_at("2026-03-02T09:00:00Z", "2026-03-02T08:59:00Z"), as_of, as_of,
       30'000},
      {"wait of exactly 0", view_at("2026-03-02T09:00:00Z", "2026-03-02T08:59:58Z"), as_of, as_of,
       30'000},
      {"day end far", view_at("2026-03-02T09:00:00Z", "2026-03-02T23:00:00Z"), as_of, as_of,
       30'000},
      {"day end unreadable", view_at("2026-03-02T09:00:00Z", "tonight"), as_of, as_of, 30'000},
      {"asOf unreadable: no correction", view_at("soon", "2026-03-02T09:00:10Z"), as_of - 5'000,
       as_of, 12'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(poll_wait(c.view, c.received_at, c.now).count(), c.wait) << c.name;
}

// A Timer signed in to the fake service, or signed out of it.
TimerInit init_for(fake_service::FakeService& service, bool signed_in, std::int64_t now) {
  TimerInit init = kelpa::testing::default_timer_init();
  init.base_url = service.origin();
  std::optional<api::Session> session;
  if (signed_in) {
    auto tokens = service.issue_tokens(3600);
    session = api::Session{service.origin(), tokens.client_id, tokens.access_token,
                           tokens.refresh_token, now + 3'600'000};
  }
  auto http = api::HttpClient::create(api::service_user_agent("0.4.0"));
  init.service = std::make_shared<api::ServiceClient>(
      std::move(*http), [](const std::optional<api::Session>&) {}, session, [now] { return now; });
  return init;
}

constexpr std::int64_t kNow = 1'772'442'000'000;

TEST(FetchTimerView, AppliesTheReplyOrReportsTheFailure) {
  fake_service::FakeService service;
  TestApp t(init_for(service, true, kNow));
  service.set_view(nlohmann::json::parse(
      R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":1,"rate":0},"dayEnds":"2026-03-02T23:00:00Z"})"));
  fetch_timer_view(t.app);
  EXPECT_EQ(t.timer->state.copy().snapshot.phase, TimerPhase::ready);
  EXPECT_TRUE(t.timer->state.copy().view);

  service.stop();
  fetch_timer_view(t.app);
  const auto problem = t.timer->state.copy().snapshot.problem;
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, ProblemKind::offline);
  EXPECT_TRUE(t.timer->state.copy().view) << "an offline problem keeps the view";
}

// The loop on a thread of its own, its waits held until the test moves the clock.
struct Loop {
  TestApp& t;
  std::jthread thread;
  explicit Loop(TestApp& app) : t(app) {
    t.clock.hold_waits(true);
    thread = std::jthread([this](std::stop_token stop) { poll_timer_loop(t.app, stop); });
  }
  ~Loop() { thread.request_stop(); }
};

TEST(PollTimerLoop, SignedOutSendsNothingAndWaitsThirtySeconds) {
  fake_service::FakeService service;
  TestApp t(init_for(service, false, kNow));
  Loop loop(t);
  ASSERT_TRUE(t.clock.await_waits(1));
  t.clock.advance(Millis(30'000));
  ASSERT_TRUE(t.clock.await_waits(2));
  EXPECT_EQ(t.clock.waits(), (std::vector<Millis>{Millis(30'000), Millis(30'000)}));
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(PollTimerLoop, WakesDuringAFetchGiveExactlyOneExtraPass) {
  fake_service::FakeService service;
  TestApp t(init_for(service, true, kNow));
  service.enqueue("GET", "/api/v1/timer",
                  fake_service::Reply::defaults_after(std::chrono::milliseconds(0)));
  service.enqueue("GET", "/api/v1/timer", fake_service::Reply::hanging());
  Loop loop(t);
  ASSERT_TRUE(t.clock.await_waits(1));
  EXPECT_EQ(service.requests_to("GET", "/api/v1/timer").size(), 1u);

  t.timer->wake.notify();  // ends the wait: the second fetch hangs
  ASSERT_TRUE(service.wait_for_requests_to("GET", "/api/v1/timer", 2));
  t.timer->wake.notify();
  t.timer->wake.notify();
  testing::eventually([&] { return service.hung_count() > 0; }, std::chrono::seconds(10));
  service.release_hung();
  // The stored permit ends the next wait at once: one more fetch, then a real wait.
  ASSERT_TRUE(service.wait_for_requests_to("GET", "/api/v1/timer", 3));
  ASSERT_TRUE(t.clock.await_waiting(1));
  EXPECT_EQ(service.requests_to("GET", "/api/v1/timer").size(), 3u);
}

// The ticker is a timer of the UI thread's loop: the test fires the timers it set, after
// moving the clock by their delay, as the loop would.
TEST(TrayTicker, RefreshesEverySecondAndUpkeepsEverySecondTickWithOneTimerAtATime) {
  TestApp t;
  int refreshes = 0;
  t.app.refresh_tray = [&](App&) { ++refreshes; };
  t.timer->settings.with([](Settings& s) { s.shown = true; });  // the popover is up
  start_tray_ticker(t.app);
  t.run_ui();  // the first tick comes at once
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(t.window_operations.calls_of("popover_upkeep").empty());
  for (std::size_t tick = 2; tick <= 5; ++tick) {
    ASSERT_EQ(t.ui.timers(), std::vector<Millis>{Millis(1000)}) << tick;
    t.clock.advance(Millis(1000));
    t.ui.fire_timers();
    EXPECT_EQ(refreshes, static_cast<int>(tick));
    EXPECT_EQ(t.window_operations.calls_of("popover_upkeep").size(), tick / 2) << tick;
  }
  // A tick that ran late keeps the rate: the next one comes a second after the one missed.
  t.clock.advance(Millis(1300));
  t.ui.fire_timers();
  EXPECT_EQ(t.ui.timers(), std::vector<Millis>{Millis(700)});
  // A ring while ticking sets no second timer.
  t.timer->tray_wake.notify();
  t.run_ui();
  EXPECT_EQ(t.ui.timers().size(), 1u);
}

TEST(TrayTicker, RestsUntilAResetOrAChangeWhileNothingShownMoves) {
  TestApp t;  // its clock stands at 2023-11-14T22:13:20Z
  int refreshes = 0;
  t.app.refresh_tray = [&](App&) { ++refreshes; };
  // Signed in, no timer running, today stopped and resetting in 5 s; the tray shows the look
  // for now, and the popover has not been shown.
  t.timer->state.with([&](PublishedState& s) {
    s.snapshot.phase = TimerPhase::ready;
    s.snapshot.received_at = t.clock.now_ms();
    TimerView v;
    v.as_of = "2023-11-14T22:13:20Z";
    v.today = Clock{60'000, 0, "2023-11-14T22:13:25Z"};
    s.view = v;
    s.tray_look = tray_look_for_state(s, t.clock.now_ms());
  });
  start_tray_ticker(t.app);
  // The first tick has nothing to do, and the ticker rests until the reset.
  t.run_ui();
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(t.ui.timers(), std::vector<Millis>{Millis(5000)});

  // A timer starts: the ring ends the rest, the tray is refreshed at once and then every
  // second; the timer set for the reset does nothing when it fires.
  t.timer->state.with([](PublishedState& s) {
    s.view->running = Running{};
    s.view->running->clock = Clock{1'000, 1, std::nullopt};
    s.tray_look.reset();
  });
  t.timer->tray_wake.notify();
  t.run_ui();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(t.ui.timers(), (std::vector<Millis>{Millis(5000), Millis(1000)}));
  t.clock.advance(Millis(1000));
  t.ui.fire_timers();
  EXPECT_EQ(refreshes, 2) << "one tick for the two timers";
  EXPECT_EQ(t.ui.timers(), std::vector<Millis>{Millis(1000)});
  EXPECT_TRUE(t.window_operations.calls_of("popover_upkeep").empty()) << "the popover is not shown";

  // The timer stops and nothing is shown: the ticker rests with no timer set at all.
  t.timer->state.with([&](PublishedState& s) {
    s.view->running.reset();
    s.view->today = Clock{60'000, 0, std::nullopt};
    s.tray_look.reset();
  });
  t.clock.advance(Millis(1000));
  t.ui.fire_timers();
  EXPECT_TRUE(t.ui.timers().empty());
}

}  // namespace
}  // namespace kelpa::app
