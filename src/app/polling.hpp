#pragma once
// The two background loops: reading the timer view while signed in, and the tray's second.

#include <cstdint>
#include <optional>
#include <stop_token>

#include "app/app.hpp"
#include "app/timer_view.hpp"
#include "runtime/clock.hpp"

namespace kelpa::app {

inline constexpr runtime::Millis kPollPeriod{30'000};
inline constexpr runtime::Millis kTrayTick{1'000};

// One GET of the timer view, applied or reported into the state. Never fails.
void fetch_timer_view(App& app);

// How long the polling loop waits after a pass: 2 s past the service day's end (on the
// service's clock) when that is within 30 s, else 30 s.
runtime::Millis poll_wait(const std::optional<TimerView>& view, std::int64_t received_at,
                          std::int64_t now);

// Runs until `stop`: fetches while a sign-in is stored, then waits for poll_wait or a
// wake-up of `Timer`'s `wake`, whichever comes first.
void poll_timer_loop(App& app, std::stop_token stop);

// UI thread, once: starts the tray ticker, a timer of the UI thread's loop whose first tick
// comes at once. Every second the tray is refreshed, and every second tick the popover's
// upkeep follows; a tick whose refresh would change nothing and whose upkeep has no shown
// popover to look after touches nothing. While no clock moves the tray and the popover is not
// shown, the ticker rests (no timer set) until `Timer`'s `tray_wake` or the instant a stopped
// clock resets.
void start_tray_ticker(App& app);

}  // namespace kelpa::app
