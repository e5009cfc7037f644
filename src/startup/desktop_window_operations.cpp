/*
 * Carries out the timer's desktop window actions. It builds the popover's WindowSpec, places the
 * popover in the primary monitor's work area beside the clicked or tray icon, toggles and hides
 * it, and keeps its shown, mini and height values in the saved settings. It also opens or reuses
 * the main window, hands quick bar work to the window:: functions and routes kelpa: links. State
 * is shared through app_->timer inside with(...), and the blur time recorded by
 * on_popover_window_event is what toggle_popover reads.
 */
#include "startup/desktop_window_operations.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/save_settings.hpp"
#include "app/start_plan.hpp"
#include "app/state_change.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/linux/app_scheme.hpp"
#include "platform/linux/web_shell.hpp"
#include "platform/tray.hpp"
#include "rules/path_gate.hpp"
#include "runtime/clock.hpp"
#include "shell/windows.hpp"
#include "util/url.hpp"

namespace kelpa::startup {
namespace {

// A tray click within 300 ms of the popover losing focus is read as a request to close it rather
// than to focus it again.
constexpr auto kRecentBlur = std::chrono::milliseconds(300);
// It is added straight to work-area coordinates, so it is in physical pixels.
constexpr double kMargin = 8;

// The point a rectangle's position stands for, in physical pixels.
std::pair<double, double> physical_point(const shell::ScreenRect& rect, double scale) {
  // A logical point is scaled, so (100, 40) at scale 2 becomes (200, 80).
  if (const auto* p = std::get_if<shell::PhysicalPosition>(&rect.position)) return {p->x, p->y};
  const auto& l = std::get<shell::LogicalPosition>(rect.position);
  return {l.x * scale, l.y * scale};
}

}  // namespace

// The URL is the local scheme and host plus config.url. The width is always kPopoverWidth, and
// transparency, no shadow and no file drops are fixed, while the rest comes from config.
shell::WindowSpec popover_window_spec(const app::WindowConfig& config, double height) {
  shell::WindowSpec definition;
  definition.label = config.label;
  definition.url = std::string(platform::linux_desktop::kAppScheme) + "://" +
                   platform::linux_desktop::kAppHost + "/" + config.url;
  definition.title = config.title;
  definition.inner_size = shell::LogicalSize{kPopoverWidth, height};
  definition.visible = config.visible;
  definition.focused = config.focus;
  definition.focusable = config.focusable;
  definition.decorations = config.decorations;
  definition.transparent = true;
  definition.shadow = false;
  definition.always_on_top = config.always_on_top;
  definition.visible_on_all_workspaces = config.visible_on_all_workspaces;
  definition.skip_taskbar = config.skip_taskbar;
  definition.resizable = config.resizable;
  definition.maximizable = config.maximizable;
  definition.minimizable = config.minimizable;
  definition.closable = config.closable;
  definition.user_agent = config.user_agent;
  // The popover shows only its compiled-in pages; a dropped link must not replace them.
  definition.drag_drop = false;
  definition.hooks = platform::linux_desktop::app_pages_only_hooks();
  return definition;
}

double DesktopWindowOperations::popover_height(bool mini) const {
  // Mini mode uses its fixed height and ignores the saved one.
  if (mini) return app::kMiniHeight;
  auto saved = app_->timer.settings.with([](app::Settings& s) { return s.height; });
  // The saved height is passed with no work-area height to bound it.
  return app::popover_start_height(saved, std::nullopt);
}

void DesktopWindowOperations::show_popover(const app::PopoverAnchor& anchor) {
  auto popover = app_->shell_windows.get(app::kPopoverLabel);
  if (!popover) return;
  bool mini = app_->timer.state.with([](app::PublishedState& s) { return s.snapshot.mini; });
  double height = popover_height(mini);
  (void)popover->set_size(shell::LogicalSize{kPopoverWidth, height});
  double scale = popover->scale_factor().value_or(1.0);
  // A failed query or a missing primary monitor skips the placement, and the popover shows where
  // it last was.
  auto monitor = popover->primary_monitor().value_or(std::nullopt);
  if (monitor) {
    const auto& work = monitor->work_area;
    double w = kPopoverWidth * scale;
    double h = height * scale;
    double left = work.x + kMargin;
    double top = work.y + kMargin;
    // For example, a 1920×1080 work area at the origin and a 400×500 physical popover give right =
    // 1920 − 400 − 8 = 1512 and bottom = 1080 − 500 − 8 = 572, the default bottom-right spot.
    double right = work.x + static_cast<double>(work.width) - w - kMargin;
    double bottom = work.y + static_cast<double>(work.height) - h - kMargin;
    double x = right;
    double y = bottom;
    std::optional<shell::ScreenRect> rect;
    // An anchor that holds a rectangle wins. Any other anchor falls back to the tray icon's
    // rectangle, and with neither the corner stays.
    if (const auto* r = std::get_if<shell::ScreenRect>(&anchor))
      rect = *r;
    else if (auto found = app_->tray.icon_rect())
      rect = *found;
    if (rect) {
      auto [px, py] = physical_point(*rect, scale);
      // The popover is centred horizontally on the point. In a 1080-high work area at y 0, an icon
      // at y 10 puts its top at 18, and one at y 1070 puts it at 1070 − 500 − 8 = 562.
      x = px - w / 2;
      // Below an icon in the upper half, above one in the lower half.
      y = py < work.y + work.height / 2.0 ? py + kMargin : py - h - kMargin;
    }
    // std::clamp needs low ≤ high. When the popover with its margins is wider or taller than the
    // work area, right or bottom falls below left or top, and max pins the popover to that left or
    // top edge.
    x = std::clamp(x, left, std::max(left, right));
    y = std::clamp(y, top, std::max(top, bottom));
    (void)popover->set_position(shell::PhysicalPosition{static_cast<std::int32_t>(std::lround(x)),
                                                        static_cast<std::int32_t>(std::lround(y))});
  }
  (void)popover->show();
  (void)popover->set_focus();
  app_->timer.popover_placed_at.with([&](auto& at) { at = app_->clock.steady_now(); });
  set_popover_shown(true);
  app_->timer.wake.notify();
}

void DesktopWindowOperations::toggle_popover(const shell::ScreenRect& clicked) {
  auto popover = app_->shell_windows.get(app::kPopoverLabel);
  if (!popover) return;
  // A failed query counts as hidden, so the popover is shown.
  if (!popover->is_visible().value_or(false)) {
    show_popover(clicked);
    return;
  }
  if (popover->is_focused().value_or(false)) {
    hide();
    return;
  }
  // When the popover is visible but unfocused, it is hidden if the focus left just now and focused
  // again otherwise.
  auto blurred = app_->timer.popover_blurred_at.with([](auto& at) { return at; });
  if (blurred && app_->clock.steady_now() - *blurred < kRecentBlur) {
    hide();
    return;
  }
  (void)popover->set_focus();
}

void DesktopWindowOperations::hide() {
  if (auto popover = app_->shell_windows.get(app::kPopoverLabel)) (void)popover->hide();
  set_popover_shown(false);
}

void DesktopWindowOperations::set_popover_shown(bool shown) {
  // Settings are saved only on a real change, so repeated shows or hides write nothing.
  bool changed = app_->timer.settings.with([shown](app::Settings& s) {
    if (s.shown == shown) return false;
    s.shown = shown;
    return true;
  });
  if (changed) app::save_settings(*app_);
}

// Saves the choice, resizes the popover to the matching height, then publishes the value in the
// state snapshot that show_popover and resize_window read.
void DesktopWindowOperations::set_mini(bool on) {
  app_->timer.settings.with([on](app::Settings& s) { s.mini = on; });
  app::save_settings(*app_);
  if (auto popover = app_->shell_windows.get(app::kPopoverLabel)) {
    (void)popover->set_size(shell::LogicalSize{kPopoverWidth, popover_height(on)});
  }
  app::update_timer_state(*app_, [on](app::PublishedState& s) { s.snapshot.mini = on; });
}

double DesktopWindowOperations::resize_window(double height, bool done) {
  bool mini = app_->timer.state.with([](app::PublishedState& s) { return s.snapshot.mini; });
  // Mini mode keeps its fixed height and neither resizes nor saves.
  if (mini) return app::kMiniHeight;
  auto popover = app_->shell_windows.get(app::kPopoverLabel);
  std::optional<double> work_height;
  if (popover) {
    auto monitor = popover->current_monitor().value_or(std::nullopt);
    // The work area is in physical pixels, and dividing by the scale gives logical ones: 2160 at
    // scale 2 is 1080.
    if (monitor) work_height = monitor->work_area.height / monitor->scale_factor;
  }
  // A NaN or infinite request is treated as no height at all.
  double applied = std::isfinite(height) ? app::popover_start_height(height, work_height)
                                         : app::popover_start_height(std::nullopt, work_height);
  if (popover) (void)popover->set_size(shell::LogicalSize{kPopoverWidth, applied});
  // Only a finished resize is saved, so the calls before it change the window alone.
  if (done) {
    app_->timer.settings.with([applied](app::Settings& s) { s.height = applied; });
    app::save_settings(*app_);
  }
  return applied;
}

void DesktopWindowOperations::popover_upkeep() {}

// Pinning is applied to the window only and is not saved.
void DesktopWindowOperations::set_popover_pinned(bool on) {
  if (auto popover = app_->shell_windows.get(app::kPopoverLabel)) {
    (void)popover->set_always_on_top(on);
    (void)popover->set_visible_on_all_workspaces(on);
  }
}

void DesktopWindowOperations::show_main(const std::string& url) {
  // An existing main window is sent to the new URL each time before it is shown.
  if (auto main = app_->shell_windows.get("main")) {
    (void)main->navigate(url);
    (void)main->show();
    (void)main->set_focus();
    return;
  }
  shell::WindowSpec definition;
  definition.label = "main";
  definition.url = url;
  definition.title = std::string(app::kProductName);
  definition.inner_size = shell::LogicalSize{1200, 800};
  // Closing hides the main window instead of destroying it, so the next show_main reuses it and
  // its page.
  definition.on_event = [](shell::Window& window, const shell::WindowEvent& event) {
    if (std::holds_alternative<shell::window_event::CloseRequested>(event)) {
      (void)window.hide();
      return shell::CloseDecision::prevent;
    }
    return shell::CloseDecision::allow;
  };
  if (auto made = app_->shell_windows.create(std::move(definition)); !made) {
    app_->report_failure("Kelpa Timer couldn't open the main window: " + made.error());
  }
}

void DesktopWindowOperations::open_in_main_window(std::optional<std::string> url) {
  std::string target = url.value_or(app::read_base_url(app_->timer) + "/focus");
  // show_main runs on the UI thread with its own copy of the URL; the posted task holds this, so
  // the object must outlive it.
  app_->ui.post([this, target = std::move(target)] { show_main(target); });
}

void DesktopWindowOperations::open_main_path(std::optional<std::string> path) {
  // A path the sanitizer rejects, or no path at all, falls back to "/focus" under the base URL.
  std::optional<std::string> safe = path ? rules::sanitize_in_app_path(*path) : std::nullopt;
  open_in_main_window(app::read_base_url(app_->timer) + safe.value_or("/focus"));
}

std::expected<void, std::string> DesktopWindowOperations::open_external_link(
    const std::string& url) {
  auto parsed = util::parse_url(url);
  // Only parsing is checked, so any URL that parses is opened in the main window.
  if (!parsed) return std::unexpected(parsed.error());
  open_in_main_window(url);
  return {};
}

std::expected<void, std::string> DesktopWindowOperations::register_quick_bar_shortcut(
    const std::string& accelerator) {
  return window::register_quick_bar_shortcut(*app_, accelerator);
}

std::expected<void, std::string> DesktopWindowOperations::build_quick_bar() {
  auto built = window::build_quick_bar(*app_);
  if (!built) return std::unexpected(built.error());
  return {};
}

void DesktopWindowOperations::resize_or_show_quick_bar(std::optional<double> height) {
  window::resize_or_show_quick_bar(*app_, height);
}

void DesktopWindowOperations::hide_quick_bar(std::optional<std::string> open) {
  window::hide_quick_bar(*app_, std::move(open));
}

void DesktopWindowOperations::handle_deep_link(const std::string& url) {
  auto parsed = util::parse_url(url);
  // Only the exact scheme "kelpa" is handled. Host "open" goes to its first "path" query value,
  // host "quick-bar" opens the quick bar, and any other host does nothing.
  if (!parsed || parsed->scheme() != "kelpa") return;
  if (parsed->host() == "open") open_main_path(util::first_query_value(*parsed, "path"));
  if (parsed->host() == "quick-bar") window::open_quick_bar(*app_);
}

shell::CloseDecision DesktopWindowOperations::on_popover_window_event(
    shell::Window&, const shell::WindowEvent& event) {
  if (std::holds_alternative<shell::window_event::CloseRequested>(event)) {
    hide();
    return shell::CloseDecision::prevent;
  }
  if (const auto* focus = std::get_if<shell::window_event::Focused>(&event);
      focus && !focus->focused) {
    // This is the blur time that toggle_popover compares with kRecentBlur.
    app_->timer.popover_blurred_at.with([&](auto& at) { at = app_->clock.steady_now(); });
  }
  return shell::CloseDecision::allow;
}

}  // namespace kelpa::startup
