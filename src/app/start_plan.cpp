/*
 * Turns what start-up read (settings, the stored sign-in's server, the command line, start URLs
 * and the monitor's work area) into a StartPlan of flags and values, then builds the first
 * TimerSnapshot from that plan. plan_start has to run before initial_snapshot, which copies the
 * plan's server, sign-in phase, accelerator and setting flags. popover_start_height gives the
 * popover's height unless mini is in effect.
 */
#include "app/start_plan.hpp"

#include <algorithm>
#include <cmath>

namespace kelpa::app {

double popover_start_height(std::optional<double> saved_height,
                            std::optional<double> work_area_height) {
  // A non-finite saved height falls back to the default. A saved height of 300 becomes 400, and a
  // missing or NaN one becomes 560.
  double h = saved_height && std::isfinite(*saved_height)
                 ? std::max(*saved_height, kLeastPopoverHeight)
                 : kDefaultPopoverHeight;
  // A missing, infinite, zero or negative work area uses the no-monitor limit. For example, h
  // 560.4 with a work area of 500.7 gives min(560, 500) = 500.
  const double limit = work_area_height && std::isfinite(*work_area_height) && *work_area_height > 0
                           ? *work_area_height
                           : kNoMonitorHeightLimit;
  // The work area rounds down: a window a pixel taller than its room overlaps a panel.
  return std::min(std::round(h), std::floor(limit));
}

StartPlan plan_start(const StartInputs& in) {
  const Settings& s = in.settings;
  StartPlan plan;
  plan.signed_in = in.stored_server.has_value();
  plan.server = in.stored_server.value_or(in.base_url);
  plan.origins.push_back(in.base_url);
  // Leaves out the duplicate when no stored server differs from the base URL, so origins holds one
  // or two entries.
  if (plan.server != in.base_url) plan.origins.push_back(plan.server);
  plan.accelerator = quick_bar_accelerator(s.shortcut);
  // Matches the autostart flag at any position in the command line.
  plan.launched_at_login =
      std::ranges::find(in.arguments, kAutostartArgument) != in.arguments.end();
  plan.pinned = pinned_in_effect(s);
  plan.mini = mini_in_effect(s);
  plan.notifications = notifications_in_effect(s);
  plan.shown_at_start = shown_at_start(s);
  plan.popover_height =
      plan.mini ? kMiniHeight : popover_start_height(s.height, in.work_area_height);
  // The quick bar is built only for a signed-in start that the user began.
  plan.build_quick_bar = plan.signed_in && !plan.launched_at_login;
  plan.handle_start_urls = !in.start_urls.empty();
  plan.open_main_window = in.start_urls.empty() && !plan.launched_at_login;
  // Signed out, the popover shows unless the start came from login; signed in, it follows the
  // shown-at-start setting.
  plan.show_popover = plan.signed_in ? plan.shown_at_start : !plan.launched_at_login;
  return plan;
}

TimerSnapshot initial_snapshot(const StartPlan& plan, const Settings& settings, bool autostart,
                               std::string version) {
  TimerSnapshot snap;
  snap.phase = plan.signed_in ? TimerPhase::ready : TimerPhase::signed_out;
  snap.server = plan.server;
  snap.autostart = autostart;
  snap.pinned = plan.pinned;
  snap.mini = plan.mini;
  snap.notifications = plan.notifications;
  snap.look = settings.look.value_or(nullptr);
  snap.version = std::move(version);
  snap.shortcut = ShortcutStatus{plan.accelerator, std::nullopt};
  return snap;
}

}  // namespace kelpa::app
