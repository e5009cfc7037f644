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

// Every showing of the popover sets `shown` and every hiding clears it, so unset means it has
// not been shown in this run.
bool popover_shown(App& app) {
  return app.timer.settings.with([](Settings& s) { return s.shown.value_or(false); });
}

// Whether the tray look for now is no longer the one shown.
bool tray_look_changed(App& app) {
  const std::int64_t now = app.clock.now_ms();
  return app.timer.state.with(
      [now](PublishedState& s) { return s.tray_look != tray_look_for_state(s, now); });
}

// With the popover not shown and no clock moving the tray's look, ticks would do nothing: the
// ticker rests until the state changes, the popover is shown or a stopped clock resets, and
// ticks from then on. An idle program then does not wake for the tray at all.
void rest_while_still(App& app, runtime::Interval& interval, std::stop_token stop) {
  const std::int64_t now = app.clock.now_ms();
  const auto changes =
      app.timer.state.with([now](PublishedState& s) { return tray_look_changes_by_clock(s, now); });
  if ((changes && *changes <= now) || popover_shown(app)) return;
  if (changes) {
    (void)app.timer.tray_wake.wait_for(app.clock, runtime::Millis(*changes - now), stop);
  } else {
    (void)app.timer.tray_wake.wait(stop);
  }
  interval.restart();
}

}  // namespace

void tray_ticker_loop(App& app, std::stop_token stop) {
  runtime::Interval interval(app.clock, kTrayTick);
  while (interval.tick(stop)) {
    // The ticks before this one; odd means every second tick, starting with the second. The
    // upkeep looks after a shown popover only; with nothing to do the UI thread sleeps on.
    const bool upkeep = (interval.ticks() - 1) % 2 == 1 && popover_shown(app);
    if (upkeep || tray_look_changed(app)) {
      app.ui.post([&app, upkeep] {
        if (app.refresh_tray) app.refresh_tray(app);
        if (upkeep) app.windows.popover_upkeep();
      });
    }
    rest_while_still(app, interval, stop);
  }
}

}  // namespace kelpa::app
