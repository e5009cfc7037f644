#pragma once
// The tray icon "timer": its menu, its two pictures and a look kept in step with the state.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/tray_look.hpp"
#include "platform/tray.hpp"
#include "util/png.hpp"

namespace kelpa::app {

inline constexpr std::string_view kTrayId = "timer";
// The two pictures' names in the icon theme; the idle one is the program's own icon.
inline constexpr std::string_view kIdleIconName = "work.kelpa.timer";
inline constexpr std::string_view kRunningIconName = "work.kelpa.timer-running";

// The idle and the running picture, decoded once.
struct TrayArt {
  util::RgbaImage idle;
  util::RgbaImage running;
};

// Decodes the compiled-in PNGs; a failure is a broken build and stops the program with
// "the tray icons are PNGs".
std::shared_ptr<const TrayArt> decode_tray_art(std::string_view idle_png,
                                               std::string_view running_png);

// What the menu does that lies above this layer.
struct TrayActions {
  std::function<void()> sign_out;  // starts the sign-out task
  std::function<void()> quit;      // ends the program with code 0
};

// The five menu entries in their order; "Sign out" enabled as given.
std::vector<platform::TrayMenuItem> tray_menu(bool signed_in);

// UI thread, once: builds the icon with its menu and handlers, and makes `app.refresh_tray`
// apply the look. Gives the "Sign out" item, or the tray's error.
std::expected<SignOutItem, std::string> build_tray(App& app, bool signed_in,
                                                   std::shared_ptr<const TrayArt> art,
                                                   TrayActions actions);

// The look the published state calls for at `now` (Unix milliseconds): by the view when
// ready with a typed view, else by the phase alone.
TrayLook tray_look_for_state(const PublishedState& state, std::int64_t now);

// When the look of `state` next changes by the clock alone, in local milliseconds: `now` while
// a clock runs, the instant a stopped clock of today resets, none when only a new state can
// change it.
std::optional<std::int64_t> tray_look_changes_by_clock(const PublishedState& state,
                                                       std::int64_t now);

// Caches the current look and touches the tray only where it differs from the cached one.
void refresh_tray(App& app, const TrayArt& art);

void on_tray_menu_event(App& app, const TrayActions& actions, const std::string& item_id);
void on_tray_icon_event(App& app, const platform::TrayIconEvent& event);

}  // namespace kelpa::app
