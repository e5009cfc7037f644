/*
 * Builds the system tray and keeps its tooltip, icon and title in step with the published timer
 * state. build_tray registers the menu and icon callbacks and installs app.refresh_tray, which
 * holds the decoded art. refresh_tray computes the look under the state lock, swaps it into the
 * state's stored tray look, and then calls the tray only for the parts that differ.
 * tray_look_changes_by_clock gives the next instant at which the look may change with no new
 * reply.
 */
#include "app/tray.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "app/app_config.hpp"
#include "runtime/clock.hpp"
#include "util/time.hpp"

namespace kelpa::app {
namespace {

// Any image that fails to decode stops the process, so callers never receive an empty image.
util::RgbaImage decode_or_stop(std::string_view png) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  auto image = util::decode_png(bytes);
  if (!image) {
    std::fputs("the tray icons are PNGs\n", stderr);
    std::abort();
  }
  return std::move(*image);
}

// Only the tooltip depends on the phase; every other look field keeps its default.
TrayLook phase_look(TimerPhase phase) {
  TrayLook look;
  switch (phase) {
    case TimerPhase::signed_out:
      look.tooltip = "Kelpa Timer \u00B7 sign in to run your timer";
      break;
    case TimerPhase::signing_in:
      look.tooltip = "Kelpa Timer \u00B7 signing in";
      break;
    case TimerPhase::ready:
      look.tooltip = std::string(kProductName);
      break;
  }
  return look;
}

}  // namespace

std::shared_ptr<const TrayArt> decode_tray_art(std::string_view idle_png,
                                               std::string_view running_png) {
  return std::make_shared<const TrayArt>(
      TrayArt{decode_or_stop(idle_png), decode_or_stop(running_png)});
}

std::vector<platform::TrayMenuItem> tray_menu(bool signed_in) {
  // The ids are what on_tray_menu_event matches; only "Sign out" depends on being signed in.
  return {{"open_main", "Open Kelpa", true},
          {"open", "Open Kelpa Timer", true},
          platform::TrayMenuItem::separator(),
          {"sign_out", "Sign out", signed_in},
          {"quit", "Quit Kelpa Timer", true}};
}

std::expected<SignOutItem, std::string> build_tray(App& app, bool signed_in,
                                                   std::shared_ptr<const TrayArt> art,
                                                   TrayActions actions) {
  platform::TrayDefinition definition;
  definition.id = std::string(kTrayId);
  definition.icon = art->idle;
  definition.icon_theme_name = std::string(kIdleIconName);
  definition.tooltip = std::string(kProductName);
  definition.menu = tray_menu(signed_in);
  // Captures app by reference, so the app must outlive the tray; the actions move into the
  // callback.
  definition.on_menu = [&app, actions = std::move(actions)](const std::string& id) {
    on_tray_menu_event(app, actions, id);
  };
  definition.on_icon = [&app](const platform::TrayIconEvent& event) {
    on_tray_icon_event(app, event);
  };
  if (auto built = app.tray.build(std::move(definition)); !built)
    return std::unexpected(built.error());
  // Installed only once the tray exists; when build fails, refresh_tray is not set and the error
  // text is returned.
  app.refresh_tray = [art = std::move(art)](App& a) { refresh_tray(a, *art); };
  return SignOutItem{"sign_out", signed_in};
}

TrayLook tray_look_for_state(const PublishedState& state, std::int64_t now) {
  // A ready phase whose view failed to read has no typed view and falls back to the phase look,
  // which is the product name alone.
  if (state.snapshot.phase == TimerPhase::ready && state.view)
    return tray_look_for_view(*state.view, state.snapshot.received_at, now);
  return phase_look(state.snapshot.phase);
}

std::optional<std::int64_t> tray_look_changes_by_clock(const PublishedState& state,
                                                       std::int64_t now) {
  if (state.snapshot.phase != TimerPhase::ready || !state.view) return std::nullopt;
  const TimerView& view = *state.view;
  // A running timer's clock, or a today that still counts.
  if (view.running || view.today.rate != 0) return now;
  if (!view.today.resets_at) return std::nullopt;
  auto resets = util::parse_date_time_ms(*view.today.resets_at);
  if (!resets) return std::nullopt;
  // The service's instant on the local clock, as tray_look_for_view reads the service's clock.
  std::int64_t local = *resets;
  // Shifts the service's instant by the gap between its clock and ours: with asOf 1000,
  // received_at 3000 and resetsAt 5000, local is 5000 - (1000 - 3000) = 7000. When asOf does not
  // parse, resetsAt is used as is; an instant already past gives none.
  if (auto as_of = util::parse_date_time_ms(view.as_of))
    local = *resets - (*as_of - state.snapshot.received_at);
  if (local <= now) return std::nullopt;
  return local;
}

void refresh_tray(App& app, const TrayArt& art) {
  auto [look, previous] = app.timer.state.with([&](PublishedState& s) {
    TrayLook now = tray_look_for_state(s, app.clock.now_ms());
    auto before = std::exchange(s.tray_look, now);
    return std::pair{std::move(now), std::move(before)};
  });
  // An identical look makes no tray call at all.
  if (previous && *previous == look) return;
  // A tray call that fails changes nothing shown; the next look that differs puts it right.
  if (!previous || previous->tooltip != look.tooltip) (void)app.tray.set_tooltip(look.tooltip);
  // When only the tooltip changed, icon and title are left alone.
  if (previous && previous->title == look.title && previous->running == look.running &&
      previous->paused == look.paused && previous->art == look.art &&
      previous->over_budget == look.over_budget)
    return;
  // The icon is swapped only when the running flag flips, or on the first look.
  if (!previous || previous->running != look.running)
    (void)app.tray.set_icon(look.running ? art.running : art.idle,
                            std::string(look.running ? kRunningIconName : kIdleIconName));
  // The title is the running look's title, "Paused", or none, which clears it; it is set again
  // whenever art or over-budget changed too.
  std::optional<std::string> title;
  if (look.running)
    title = look.title;
  else if (look.paused)
    title = "Paused";
  (void)app.tray.set_title(title);
}

void on_tray_menu_event(App& app, const TrayActions& actions, const std::string& item_id) {
  if (item_id == "open")
    app.window_operations.show_popover(ByTray{.from_menu = true});
  else if (item_id == "open_main")
    app.window_operations.open_in_main_window(std::nullopt);
  else if (item_id == "sign_out" && actions.sign_out)
    actions.sign_out();
  else if (item_id == "quit" && actions.quit)
    actions.quit();
}

void on_tray_icon_event(App& app, const platform::TrayIconEvent& event) {
  // Only the release of a left click toggles the popover; every other icon event is ignored.
  if (event.kind == platform::TrayIconEvent::Kind::click &&
      event.button == platform::MouseButton::left && event.state == platform::ButtonState::up)
    app.window_operations.toggle_popover(event.icon_rect);
}

}  // namespace kelpa::app
