#include "app/polling.hpp"

#include "api/service_client.hpp"
#include "app/timer_reply.hpp"
#include "app/tray.hpp"
#include "runtime/interval.hpp"
#include "runtime/notify.hpp"
#include "runtime/ui_thread.hpp"
#include "util/time.hpp"

namespace kelpa::app {

void fetch_timer_view(App& app) {
  auto reply = api::authorized_request(*app.timer.service, api::HttpMethod::Get, "/api/v1/timer");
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

// Whether a tick has work for the UI thread: a tray look that is no longer the one shown, or
// an upkeep while the popover may be up. Every showing of the popover sets `shown` and every
// hiding clears it, so unset means it has not been shown in this run.
bool tick_has_work(App& app, bool upkeep) {
  const std::int64_t now = app.clock.now_ms();
  const bool look_changed = app.timer.state.with(
      [now](PublishedState& s) { return s.tray_look != tray_look_for_state(s, now); });
  if (look_changed || !upkeep) return look_changed;
  return app.timer.settings.with([](Settings& s) { return s.shown.value_or(false); });
}

}  // namespace

void tray_ticker_loop(App& app, std::stop_token stop) {
  runtime::Interval interval(app.clock, kTrayTick);
  while (interval.tick(stop)) {
    // The ticks before this one; odd means every second tick, starting with the second.
    const bool upkeep = (interval.ticks() - 1) % 2 == 1;
    if (!tick_has_work(app, upkeep)) continue;
    app.ui.post([&app, upkeep] {
      if (app.refresh_tray) app.refresh_tray(app);
      if (upkeep) app.windows.popover_upkeep();
    });
  }
}

}  // namespace kelpa::app
