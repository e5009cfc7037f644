/*
 * Works out what the tray shows for a timer view: elapsed times as whole-second strings, a name
 * for the running or paused timer, and the tooltip, title and flags that make up a TrayLook.
 * tray_look_for_view first moves the local clock onto the server's clock using the view's as_of,
 * then takes one of three paths: running, paused, or no timer. whole_seconds feeds
 * format_elapsed_long, and format_elapsed_short cuts that text down.
 */
#include "app/tray_look.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/app_config.hpp"
#include "app/clock_elapsed.hpp"
#include "util/saturating.hpp"
#include "util/time.hpp"

namespace kelpa::app {
namespace {

constexpr std::string_view kDot = " \u00B7 ";

// Truncates to whole seconds and never goes negative; for example 3723999.5 ms gives 3723 s, while
// NaN, 0 and -5 give 0.
std::int64_t whole_seconds(double ms) {
  if (std::isnan(ms) || ms <= 0) return 0;
  const double s = std::floor(ms / 1000.0);
  // 2^63 is the first double beyond the range.
  if (s >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(s);
}

// Looks up the running project by id in the view's projects, and the first match decides. A
// project with no month, no budget or a budget of zero or less is never over budget. Otherwise the
// month's tracked clock is compared with the budget on the same shifted clock that the view uses.
bool over_budget(const TimerView& view, const Running& running, std::int64_t reference,
                 std::int64_t server_now) {
  if (!running.project) return false;
  for (const Project& p : view.projects) {
    if (p.id != running.project->id) continue;
    if (!p.month || !p.month->budget_ms || !(*p.month->budget_ms > 0)) return false;
    return clock_elapsed_ms(p.month->tracked, reference, server_now) >= *p.month->budget_ms;
  }
  return false;
}

}  // namespace

// 3723 s gives "1:02:03". Hours do not wrap, so 90000 s gives "25:00:00".
std::string format_elapsed_long(double ms) {
  const std::int64_t s = whole_seconds(ms);
  char text[40];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  return text;
}

std::string format_elapsed_short(double ms) {
  std::string text = format_elapsed_long(ms);
  // The long form always has two colons, so rfind always finds one. For example "1:02:03" becomes
  // "1:02".
  text.resize(text.rfind(':'));
  return text;
}

std::string timer_label(const std::optional<Named>& activity, bool personal,
                        const std::optional<Named>& project, const std::optional<Named>& ticket,
                        const std::optional<Named>& todo) {
  if (activity)
    return project ? activity->name + std::string(kDot) + project->name : activity->name;
  if (personal) return "Personal time";
  if (project) return project->name;
  if (ticket) return ticket->name;
  if (todo) return todo->name;
  return "your timer";
}

TrayLook tray_look_for_view(const TimerView& view, std::int64_t received_at, std::int64_t now) {
  std::int64_t reference = received_at;
  std::int64_t server_now = now;
  // Elapsed time is counted from as_of on the server's clock. For example, with received_at 1000,
  // as_of 5000 and now 3000, reference becomes 5000 and server_now becomes 7000, keeping the 2000
  // ms that have passed since receipt. An as_of that cannot be parsed leaves the local values in
  // place.
  if (auto as_of = util::parse_date_time_ms(view.as_of)) {
    reference = *as_of;
    server_now = util::saturating_add(now, util::saturating_sub(*as_of, received_at));
  }
  TrayLook look;
  if (view.hunter) look.art = view.hunter->art;
  const std::string prefix = std::string(kProductName) + std::string(kDot);
  if (const auto& r = view.running) {
    const double elapsed = clock_elapsed_ms(r->clock, reference, server_now);
    look.tooltip = prefix + timer_label(r->activity, r->personal, r->project, r->ticket, r->todo) +
                   std::string(kDot) + format_elapsed_short(elapsed);
    look.title = format_elapsed_long(elapsed);
    look.running = true;
    look.over_budget = over_budget(view, *r, reference, server_now);
    return look;
  }
  // With no running timer, the title shows today's total instead of a clock.
  const double today = clock_elapsed_ms(view.today, reference, server_now);
  look.title = format_elapsed_long(today);
  if (const auto& p = view.paused) {
    look.tooltip = prefix + "paused" + std::string(kDot) +
                   timer_label(p->activity, p->personal, p->project, p->ticket, p->todo) +
                   std::string(kDot) + format_elapsed_short(today) + " today";
    look.paused = true;
  } else {
    look.tooltip =
        prefix + "no timer running" + std::string(kDot) + format_elapsed_short(today) + " today";
  }
  return look;
}

}  // namespace kelpa::app
