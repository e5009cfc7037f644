#include "app/polling.hpp"

#include <chrono>
#include <memory>

#include "api/service_client.hpp"
#include "app/settings.hpp"
#include "app/timer_reply.hpp"
#include "app/tray.hpp"
#include "runtime/notify.hpp"
#include "runtime/ui_thread.hpp"
#include "util/time.hpp"

namespace kelpa::app {

void fetch_timer_view(App& app) {
  auto reply = api::authorized_request(*app.timer.service, api::HttpMethod::get, "/api/v1/timer");
  if (reply)
    apply_timer_reply(app, *reply);
  else
    (void)report_service_error(app, reply.error());
}

runtime::Millis poll_wait(const std::optional<TimerView>& view, std::int64_t received_at,
                          std::int64_t now) {
  if (!view) return kPollPeriod;
  auto day_ends = util::parse_date_time_ms(view->day_ends);
  if (!day_ends) return kPollPeriod;
  // As doubles: exact for every instant a date-time can name, and no wrap-around.
  double wait = static_cast<double>(*day_ends) - static_cast<double>(now) + 2000;
  if (auto as_of = util::parse_date_time_ms(view->as_of))
    wait += static_cast<double>(received_at) - static_cast<double>(*as_of);
  if (!(wait > 0) || wait > static_cast<double>(kPollPeriod.count())) return kPollPeriod;
  return runtime::Millis(static_cast<std::int64_t>(wait));
}

void poll_timer_loop(App& app, std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (api::signed_in_server(*app.timer.service)) fetch_timer_view(app);
    auto [view, received_at] = app.timer.state.with([](PublishedState& s) {
      return std::pair{s.view, s.snapshot.received_at};
    });
    const auto wait = poll_wait(view, received_at, app.clock.now_ms());
    (void)app.timer.wake.wait_for(app.clock, wait, stop);
  }
}

namespace {

bool popover_shown(App& app) {
  return app.timer.settings.with([](Settings& s) { return shown_now(s); });
}

// Whether the tray look for now is no longer the one shown.
bool tray_look_changed(App& app) {
  const std::int64_t now = app.clock.now_ms();
  return app.timer.state.with(
      [now](PublishedState& s) { return s.tray_look != tray_look_for_state(s, now); });
}

// The ticker's own state, kept by the timers it sets and by the doorbell's answer. UI thread
// only.
struct TrayTicker {
  explicit TrayTicker(App& a) : app(a) {}
  App& app;
  std::uint64_t ticks = 0;
  // A timer set under an older generation finds it changed and does nothing.
  std::uint64_t generation = 0;
  // When the next tick is due while ticking; none while resting.
  std::optional<runtime::SteadyTime> next;
};

void tick(const std::shared_ptr<TrayTicker>& t);

void set_timer(const std::shared_ptr<TrayTicker>& t, runtime::Millis delay) {
  t->app.ui.post_after(delay, [t, generation = t->generation] {
    if (generation == t->generation) tick(t);
  });
}

// With the popover not shown and no clock moving the tray's look, ticks would do nothing: the
// ticker rests until the state changes, the popover is shown or a stopped clock resets. An idle
// program then does not wake for the tray at all.
void set_next_tick(const std::shared_ptr<TrayTicker>& t) {
  App& app = t->app;
  const std::int64_t now = app.clock.now_ms();
  const auto changes =
      app.timer.state.with([now](PublishedState& s) { return tray_look_changes_by_clock(s, now); });
  if (!(changes && *changes <= now) && !popover_shown(app)) {
    ++t->generation;
    t->next.reset();
    if (changes) set_timer(t, runtime::Millis(*changes - now));
    return;
  }
  // A fixed rate on the monotonic clock; ticks missed while the computer slept are dropped.
  const auto steady = app.clock.steady_now();
  t->next = t->next ? *t->next + kTrayTick : steady + kTrayTick;
  while (*t->next < steady) *t->next += kTrayTick;
  set_timer(t, std::chrono::ceil<runtime::Millis>(*t->next - steady));
}

void tick(const std::shared_ptr<TrayTicker>& t) {
  App& app = t->app;
  ++t->ticks;
  // Every second tick, starting with the second, looks after a shown popover.
  const bool upkeep = t->ticks % 2 == 0 && popover_shown(app);
  if (upkeep || tray_look_changed(app)) {
    if (app.refresh_tray) app.refresh_tray(app);
    if (upkeep) app.window_operations.popover_upkeep();
  }
  set_next_tick(t);
}

}  // namespace

void start_tray_ticker(App& app) {
  auto t = std::make_shared<TrayTicker>(app);
  // A ring while resting ticks at once, and ends a rest that waits for a reset.
  app.timer.tray_wake.set_answer([t] {
    t->app.ui.post([t] {
      if (t->next) return;
      ++t->generation;
      tick(t);
    });
  });
  app.ui.post([t] { tick(t); });
}

}  // namespace kelpa::app
