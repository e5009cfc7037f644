#include "window/popover.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/save_settings.hpp"
#include "app/settings.hpp"
#include "app/start_plan.hpp"
#include "app/state_change.hpp"
#include "platform/tray.hpp"
#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "util/int32_clamp.hpp"
#include "window/delayed_save.hpp"
#include "window/popover_window.hpp"

namespace kelpa::window {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRecentBlur{300};
constexpr milliseconds kUpkeepPause{1000};
// Asks whose result never comes (a move to where the window already is) are dropped after these.
constexpr std::size_t kAsksKept = 8;

std::shared_ptr<shell::Window> find_popover(app::App& app) {
  return app.window_registry.get(shell::kPopoverLabel);
}

// True while `at` is set and less than `span` ago.
bool within(app::App& app, app::Guarded<std::optional<runtime::SteadyTime>>& at,
            milliseconds span) {
  auto instant = at.copy();
  return instant && app.clock.steady_now() - *instant < span;
}

void stamp(app::App& app, app::Guarded<std::optional<runtime::SteadyTime>>& at) {
  at.set(app.clock.steady_now());
}

// Moves the popover, noting where, so that the move's result is not taken for the user's. A
// refused move leaves it where it was; the caller's next round tries again.
void place(app::App& app, shell::Window& popover, shell::PhysicalPosition at) {
  app.timer.popover_asked_at.with([&](std::vector<shell::PhysicalPosition>& asked) {
    asked.push_back(at);
    if (asked.size() > kAsksKept) asked.erase(asked.begin());
  });
  if (!popover.set_position(at)) {
    app.timer.popover_asked_at.with([&](std::vector<shell::PhysicalPosition>& asked) {
      if (!asked.empty() && asked.back() == at) asked.pop_back();
    });
  }
}

// True when the popover arrived at (x, y) because the program asked for it; that ask and the
// ones before it are then settled (the window system reports moves in order). Within `slack`
// device pixels: a scaled window moves in steps of its scale.
bool is_own_move(app::App& app, std::int32_t x, std::int32_t y, double slack) {
  return app.timer.popover_asked_at.with([&](std::vector<shell::PhysicalPosition>& asked) {
    auto near = [&](const shell::PhysicalPosition& p) {
      return std::abs(static_cast<double>(p.x) - x) < slack &&
             std::abs(static_cast<double>(p.y) - y) < slack;
    };
    auto found = std::ranges::find_if(asked, near);
    if (found == asked.end()) return false;
    asked.erase(asked.begin(), found + 1);
    return true;
  });
}

FloatRect to_physical(const shell::ScreenRect& rect, double scale) {
  FloatRect r;
  if (const auto* p = std::get_if<shell::PhysicalPosition>(&rect.position)) {
    r.x = p->x;
    r.y = p->y;
  } else {
    const auto& l = std::get<shell::LogicalPosition>(rect.position);
    r.x = l.x * scale;
    r.y = l.y * scale;
  }
  if (const auto* p = std::get_if<shell::PhysicalSize>(&rect.size)) {
    r.width = p->width;
    r.height = p->height;
  } else {
    const auto& l = std::get<shell::LogicalSize>(rect.size);
    r.width = l.width * scale;
    r.height = l.height * scale;
  }
  return r;
}

// A failed lookup counts as no monitor.
std::optional<shell::MonitorInfo> monitor_or_none(
    const shell::WindowResult<std::optional<shell::MonitorInfo>>& found) {
  return found ? *found : std::nullopt;
}

// The window calls of this file whose failure is ignored: the popover stays where and as it
// was, and the next step runs (placement never stops half-way for a desktop that refuses one
// request, and there is nobody to tell but the user, who sees it).
void set_popover_size(shell::Window& popover, double height) {
  (void)popover.set_size(shell::LogicalSize{kPopoverWidth, height});
}

}  // namespace

std::optional<double> work_area_height(shell::Window& popover) {
  auto monitor = monitor_or_none(popover.current_monitor());
  if (!monitor) monitor = monitor_or_none(popover.primary_monitor());
  if (!monitor) return std::nullopt;
  double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  return monitor->work_area.height / scale;
}

double popover_height(app::App& app, shell::Window& popover) {
  auto saved = app.timer.settings.with([](app::Settings& s) { return s.height; });
  return app::popover_start_height(saved, work_area_height(popover));
}

std::pair<std::uint32_t, std::uint32_t> popover_outer_size(shell::Window& popover) {
  if (auto size = popover.outer_size(); size && size->width != 0 && size->height != 0)
    return {size->width, size->height};
  double scale = popover.scale_factor().value_or(1.0);
  return {util::round_to_uint32(kPopoverWidth * scale),
          util::round_to_uint32(app::kDefaultPopoverHeight * scale)};
}

std::vector<MonitorRect> monitor_rects(shell::Window& window) {
  std::vector<MonitorRect> rects;
  auto monitors = window.available_monitors();
  if (!monitors) return rects;
  for (const auto& m : *monitors) rects.push_back({m.bounds, m.work_area});
  return rects;
}

void show_popover(app::App& app, const app::PopoverAnchor& anchor) {
  auto popover = find_popover(app);
  if (!popover) return;
  auto [saved, mini] = app.timer.settings.with([](app::Settings& s) {
    std::optional<app::Position> at = s.window_at;
    if (!at && app::mini_in_effect(s)) at = s.floating_at;
    return std::pair{at, app::mini_in_effect(s)};
  });
  if (!mini) set_popover_size(*popover, popover_height(app, *popover));
  bool placed = false;
  if (saved) {
    auto [w, h] = popover_outer_size(*popover);
    if (auto fitted = fit_to_monitor(saved->x, saved->y, w, h, monitor_rects(*popover))) {
      place(app, *popover, *fitted);  // a refused move shows it where it was
      placed = true;
    }
  }
  if (!placed) {
    std::optional<shell::ScreenRect> icon;
    if (const auto* clicked = std::get_if<shell::ScreenRect>(&anchor)) {
      icon = *clicked;
    } else if (auto found = app.tray.icon_rect()) {
      icon = *found;
    }
    double scale = popover->scale_factor().value_or(1.0);
    double w = kPopoverWidth * scale;
    double h = app::kDefaultPopoverHeight * scale;
    if (auto size = popover->outer_size(); size && size->width != 0 && size->height != 0) {
      w = size->width;
      h = size->height;
    }
    std::optional<FloatRect> rect;
    if (icon) rect = to_physical(*icon, scale);
    std::optional<shell::MonitorInfo> monitor;
    if (rect) monitor = monitor_or_none(popover->monitor_from_point(rect->x, rect->y));
    // Chosen in the tray's menu, with no icon to go by: where the user is.
    const auto* by_tray = std::get_if<app::ByTray>(&anchor);
    if (!monitor && !rect && by_tray && by_tray->from_menu)
      monitor = monitor_or_none(popover->pointer_monitor());
    if (!monitor) monitor = monitor_or_none(popover->current_monitor());
    if (!monitor) monitor = monitor_or_none(popover->primary_monitor());
    if (monitor)
      place(app, *popover,
            anchored_position(rect, w, h, {monitor->bounds, monitor->work_area},
                              kPopoverMargin * scale));
  }
  // Each is tried whatever the other gave; a failure leaves the window as the user sees it.
  (void)popover->show();
  (void)popover->set_focus();
  set_popover_shown(app, true);
  app.timer.wake.notify();
  app.timer.tray_wake.notify();  // the upkeep is due again
}

void toggle_popover(app::App& app, const shell::ScreenRect& clicked) {
  auto popover = find_popover(app);
  if (!popover) return;
  if (!popover->is_visible().value_or(false)) {
    show_popover(app, clicked);
    return;
  }
  if (popover->is_focused().value_or(false) ||
      within(app, app.timer.popover_blurred_at, kRecentBlur)) {
    hide(app);
    return;
  }
  (void)popover->set_focus();  // a refused focus leaves it shown behind; the next click tries again
}

void popover_upkeep(app::App& app) {
  if (within(app, app.timer.popover_moved_at, kUpkeepPause)) return;
  auto popover = find_popover(app);
  if (!popover || !popover->is_visible().value_or(false)) return;
  if (auto position = popover->outer_position()) {
    auto [w, h] = popover_outer_size(*popover);
    auto fitted = fit_to_monitor(position->x, position->y, w, h, monitor_rects(*popover));
    if (fitted && *fitted != *position) place(app, *popover, *fitted);
  }
  bool pinned = app.timer.settings.with([](app::Settings& s) { return app::pinned_in_effect(s); });
  if (pinned) {
    // Off and on again puts it back in front of windows that took the top place since; a
    // refusal is retried by the next round.
    (void)popover->set_always_on_top(false);
    (void)popover->set_always_on_top(true);
  }
}

void hide(app::App& app) {
  // A refused hide leaves it on screen, where the next tray click hides it again.
  if (auto popover = find_popover(app)) (void)popover->hide();
  set_popover_shown(app, false);
}

void set_popover_shown(app::App& app, bool shown) {
  bool changed = app.timer.settings.with([shown](app::Settings& s) {
    bool differs = s.shown != shown;
    s.shown = shown;
    return differs;
  });
  if (changed) app::save_settings(app);
}

double resize_window(app::App& app, double height, bool done) {
  auto popover = find_popover(app);
  if (!popover) return std::isfinite(height) ? height : std::numeric_limits<double>::quiet_NaN();
  bool mini = app.timer.settings.with([](app::Settings& s) { return app::mini_in_effect(s); });
  if (mini) return app::kMiniHeight;
  double h = app::popover_start_height(std::isfinite(height) ? std::optional(height) : std::nullopt,
                                       work_area_height(*popover));
  stamp(app, app.timer.popover_moved_at);
  if (done) {
    app.timer.settings.with([h](app::Settings& s) { s.height = h; });
    app::save_settings(app);
    apply_popover_height(app, *popover, h);
  } else {
    set_popover_size(*popover, h);
  }
  return h;
}

void apply_popover_height(app::App& app, shell::Window& popover, double h) {
  set_popover_size(popover, h);
  double scale = popover.scale_factor().value_or(1.0);
  auto position = popover.outer_position();
  if (!position) return;
  auto fitted =
      fit_to_monitor(position->x, position->y, util::round_to_uint32(kPopoverWidth * scale),
                     util::round_to_uint32(h * scale), monitor_rects(popover));
  if (fitted) place(app, popover, *fitted);
}

void set_mini(app::App& app, bool on) {
  app.timer.settings.with([on](app::Settings& s) { s.mini = on; });
  app::save_settings(app);
  if (auto popover = find_popover(app)) {
    apply_popover_height(app, *popover, on ? app::kMiniHeight : popover_height(app, *popover));
  }
  app::update_timer_state(app, [on](app::PublishedState& s) { s.snapshot.mini = on; });
}

void set_popover_pinned(app::App& app, bool on) {
  if (auto popover = find_popover(app)) {
    // The setting is saved whatever the desktop does; the upkeep asks for "above" again.
    (void)popover->set_always_on_top(on);
    (void)popover->set_visible_on_all_workspaces(on);
  }
}

void hold_popover_height(app::App& app) {
  auto popover = find_popover(app);
  if (!popover) return;
  bool mini = app.timer.settings.with([](app::Settings& s) { return app::mini_in_effect(s); });
  if (!mini) set_popover_size(*popover, popover_height(app, *popover));
}

shell::CloseDecision on_popover_window_event(app::App& app, shell::Window& window,
                                             const shell::WindowEvent& event) {
  if (const auto* moved = std::get_if<shell::window_event::Moved>(&event)) {
    // Nobody moves a hidden window: those moves are the desktop's, as it takes the window away.
    const double slack = window.scale_factor().value_or(1.0);
    if (window.is_visible().value_or(false) &&
        !is_own_move(app, moved->position.x, moved->position.y, slack))
      remember_popover_position(app, moved->position.x, moved->position.y);
  } else if (std::holds_alternative<shell::window_event::CloseRequested>(event)) {
    (void)window.hide();  // closing never destroys it; a refused hide leaves it shown
    set_popover_shown(app, false);
    return shell::CloseDecision::prevent;
  } else if (const auto* focus = std::get_if<shell::window_event::Focused>(&event);
             focus && !focus->focused) {
    stamp(app, app.timer.popover_blurred_at);
  }
  return shell::CloseDecision::allow;
}

void remember_popover_position(app::App& app, std::int32_t x, std::int32_t y) {
  stamp(app, app.timer.popover_moved_at);
  app.timer.settings.with([x, y](app::Settings& s) { s.window_at = app::Position{x, y}; });
  app.timer.popover_save_generation.fetch_add(1);
  save_settings_later(app, app.timer.popover_save_due);
}

}  // namespace kelpa::window
