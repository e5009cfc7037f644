#include "window/quick_bar.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/timer.hpp"
#include "platform/global_shortcuts.hpp"
#include "rules/path_gate.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "util/url.hpp"
#include "window/main_window.hpp"
#include "window/quick_bar_placement.hpp"
#include "window/web_view_window.hpp"

namespace kelpa::window {
namespace {

void hide_if_still_blurred(app::App& app, std::uint64_t change);

// "CmdOrCtrl+Alt+J" -> "Ctrl+Alt+J": the keys as the desktop names them.
std::string as_the_desktop_names_it(std::string_view accelerator) {
  constexpr std::string_view kControl = "CmdOrCtrl";
  if (!accelerator.starts_with(kControl)) return std::string(accelerator);
  return "Ctrl" + std::string(accelerator.substr(kControl.size()));
}

double scale_of(const shell::MonitorInfo& monitor) {
  return monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
}

// The bar's width on the monitor it is on (the primary one when that can't be told).
double bar_width(shell::Window& bar) {
  auto monitor = bar.current_monitor().value_or(std::nullopt);
  if (!monitor) monitor = bar.primary_monitor().value_or(std::nullopt);
  return monitor ? quick_bar_width(monitor->work_area, scale_of(*monitor)) : kQuickBarWidth;
}

void hide_later(app::App& app, std::uint64_t change) {
  // Refused only once shutdown began.
  (void)app.runtime.spawn([&app, change](std::stop_token stop) {
    if (!runtime::sleep_for(app.clock, kQuickBarBlurGrace, stop)) return;
    app.ui.post([&app, change] { hide_if_still_blurred(app, change); });
  });
}

void hide_if_still_blurred(app::App& app, std::uint64_t change) {
  // The focus came back meanwhile (and any later loss has a check of its own).
  if (app.timer.quick_bar_focus_changes.load() != change) return;
  auto bar = app.window_registry.get(shell::kQuickBarLabel);
  if (!bar || !bar->is_visible().value_or(false) || bar->is_focused().value_or(false)) return;
  // A `<select>` list of the bar's page holds the input: look again once it may have closed.
  if (app.window_registry.popup_holds_input()) {
    hide_later(app, change);
    return;
  }
  (void)bar->hide();  // a bar that refuses to hide stays; the shortcut still toggles it
}

// The service's own page did not load: the offline page takes its place, whose button tries it
// again (the bar's rule lets its page through). Any other page's failure is left to the engine.
bool show_quick_bar_offline(app::App& app, const std::string& failed_url) {
  auto failed = util::parse_url(failed_url);
  auto server = util::parse_url(app::read_base_url(app.timer));
  if (!failed || !server || (failed->scheme() != "http" && failed->scheme() != "https") ||
      failed->origin() != server->origin()) {
    return false;
  }
  auto offline = offline_page_url(*failed);
  if (!offline) return false;
  // After the engine is done with the failed load.
  app.ui.post([&app, page = offline->href()] {
    auto bar = app.window_registry.get(shell::kQuickBarLabel);
    if (!bar) return;
    if (auto went = bar->navigate(page); !went) {
      app.report_failure("Kelpa Timer couldn't load the quick bar: " + went.error());
    }
  });
  return true;
}

}  // namespace

std::expected<std::string, std::string> quick_bar_url(app::App& app) {
  auto url = util::parse_url(app::read_base_url(app.timer) + "/quick?window=clear");
  if (!url) return std::unexpected(url.error());
  return url->href();
}

void finish_quick_bar_definition(shell::WindowDefinition& definition) {
  definition.title = std::string(kQuickBarTitle);
  definition.inner_size = shell::LogicalSize{kQuickBarWidth, kQuickBarMinHeight};
  definition.visible = false;
  definition.decorations = false;
  definition.transparent = true;
  definition.shadow = false;
  // Without a compositing manager the window can't be clear: the bar's card fills it, square.
  definition.style_when_opaque = "body > * { border-radius: 0 !important; }";
  definition.always_on_top = true;
  definition.visible_on_all_workspaces = true;
  definition.skip_taskbar = true;
  definition.resizable = false;
}

void register_quick_bar_shortcut(app::App& app, const std::string& accelerator,
                                 std::function<void(std::expected<void, std::string>)> done) {
  // Whatever was held before goes; a failure to drop it changes nothing below.
  (void)app.shortcuts.unregister_all();
  app.shortcuts.register_accelerator(
      accelerator,
      [&app](const platform::KeyEvent& key) {
        if (key.state == platform::KeyState::pressed) toggle_quick_bar(app, key.activation);
      },
      [&app, accelerator, done = std::move(done)](platform::BindingOutcome outcome) {
        if (outcome) {
          done({});
        } else if (outcome.error().superseded) {
          done(std::unexpected(std::string(app::kShortcutSuperseded)));
        } else if (!app.shortcuts.available()) {
          done(std::unexpected(std::string(kNoShortcutsHere)));
        } else {
          done(std::unexpected("Kelpa Timer couldn't use " + as_the_desktop_names_it(accelerator) +
                               " for the quick bar (" + outcome.error().reason +
                               "). Pick another shortcut."));
        }
      });
}

std::expected<std::shared_ptr<shell::Window>, std::string> build_quick_bar(app::App& app) {
  auto url = quick_bar_url(app);
  if (!url) return std::unexpected(url.error());
  shell::WindowDefinition definition =
      build_web_view_window(app, std::string(shell::kQuickBarLabel), *url, std::nullopt);
  finish_quick_bar_definition(definition);
  definition.on_event = [&app](shell::Window& bar, const shell::WindowEvent& event) {
    return on_quick_bar_window_event(app, bar, event);
  };
  return app.window_registry.create(std::move(definition));
}

// Window failures below are ignored: without a monitor or a size the bar shows where it is.
void place_and_show_quick_bar(app::App& app, shell::Window& bar,
                              const shell::UserActivation& activation) {
  std::optional<shell::MonitorInfo> monitor;
  if (auto main = app.window_registry.get(shell::kMainLabel);
      main && main->is_visible().value_or(false)) {
    monitor = main->current_monitor().value_or(std::nullopt);
  }
  if (!monitor) monitor = bar.primary_monitor().value_or(std::nullopt);
  if (monitor) {
    // Narrowed to fit a small work area (or widened again on a larger one), keeping its height.
    const double scale = scale_of(*monitor);
    const double width = quick_bar_width(monitor->work_area, scale);
    if (auto inner = bar.inner_size(); inner && inner->width != std::lround(width * scale))
      (void)bar.set_size(shell::LogicalSize{width, inner->height / scale});
    if (auto size = bar.outer_size()) {
      (void)bar.set_position(quick_bar_position(monitor->work_area, *size));
    }
  }
  (void)bar.present(activation);
  // Showing anew outdates the check of an earlier lost focus (the shortcut's own key grab
  // takes the focus for a moment, and may give no focus back while the keys are held).
  ++app.timer.quick_bar_focus_changes;
  if (!app.timer.quick_bar_reload.exchange(false)) {
    auto shown = bar.url();
    if (shown && keeps_quick_bar_page(*shown, app::read_base_url(app.timer))) return;
  }
  auto url = quick_bar_url(app);
  if (!url) {
    app.report_failure("Kelpa Timer couldn't load the quick bar: " + url.error());
    return;
  }
  if (auto went = bar.navigate(*url); !went) {
    app.report_failure("Kelpa Timer couldn't load the quick bar: " + went.error());
  }
}

void open_quick_bar(app::App& app, const shell::UserActivation& activation) {
  if (auto bar = app.window_registry.get(shell::kQuickBarLabel)) {
    place_and_show_quick_bar(app, *bar, activation);
    return;
  }
  // Refused only once shutdown began, when nothing is shown any more.
  (void)app.runtime.spawn([&app, activation](std::stop_token) {
    auto built = build_quick_bar(app);
    if (!built) {
      app.report_failure("Kelpa Timer couldn't open the quick bar: " + built.error());
      return;
    }
    place_and_show_quick_bar(app, **built, activation);
  });
}

void resize_or_show_quick_bar(app::App& app, std::optional<double> height) {
  auto bar = app.window_registry.get(shell::kQuickBarLabel);
  if (!bar) return;
  if (height) {
    // A refused size leaves the bar as it is; the page asks again when it changes.
    (void)bar->set_size(shell::LogicalSize{bar_width(*bar), quick_bar_height(*height)});
    return;
  }
  place_and_show_quick_bar(app, *bar);
}

void hide_quick_bar(app::App& app, std::optional<std::string> open) {
  // A bar that refuses to hide stays; the page may still be opened.
  if (auto bar = app.window_registry.get(shell::kQuickBarLabel)) (void)bar->hide();
  if (!open) return;
  // A refused path is dropped: the user asked for that page, not for another one.
  if (auto path = rules::sanitize_in_app_path(*open)) app.window_operations.open_main_path(*path);
}

void toggle_quick_bar(app::App& app, const shell::UserActivation& activation) {
  auto bar = app.window_registry.get(shell::kQuickBarLabel);
  if (bar && bar->is_visible().value_or(false)) {
    hide_quick_bar(app, std::nullopt);
    return;
  }
  open_quick_bar(app, activation);
}

shell::CloseDecision on_quick_bar_window_event(app::App& app, shell::Window&,
                                               const shell::WindowEvent& event) {
  if (std::holds_alternative<shell::window_event::CloseRequested>(event)) {
    hide_quick_bar(app, std::nullopt);
    return shell::CloseDecision::prevent;
  }
  if (const auto* failed = std::get_if<shell::window_event::LoadFailed>(&event)) {
    return show_quick_bar_offline(app, failed->url) ? shell::CloseDecision::prevent
                                                    : shell::CloseDecision::allow;
  }
  if (const auto* focus = std::get_if<shell::window_event::Focused>(&event)) {
    std::uint64_t change = ++app.timer.quick_bar_focus_changes;
    if (!focus->focused) hide_later(app, change);
  }
  return shell::CloseDecision::allow;
}

}  // namespace kelpa::window
