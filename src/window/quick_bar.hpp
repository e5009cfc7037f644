#pragma once
// The quick bar: the slim window "quickbar" over everything, showing the service's page
// "/quick", toggled by the one global shortcut of the program. It is built once, then only
// shown and hidden; its page stays loaded while hidden.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "runtime/clock.hpp"
#include "shell/user_activation.hpp"
#include "shell/window.hpp"
#include "shell/window_definition.hpp"

namespace kelpa::window {

inline constexpr std::string_view kQuickBarTitle = "Kelpa quick bar";
// How long a lost focus waits before it hides the bar: a `<select>` list of its page takes
// the focus while it is open, and the shortcut's own key grab takes it for a moment.
inline constexpr runtime::Millis kQuickBarBlurGrace{200};

// "{server}/quick?window=clear" on the published server, or the URL parser's error.
std::expected<std::string, std::string> quick_bar_url(app::App& app);

// The popover's sentence where the desktop gives the program no global shortcut at all (Wayland
// without the desktop's shortcut service): another combination would fail the same way.
inline constexpr std::string_view kNoShortcutsHere =
    "This desktop doesn't offer global shortcuts to Kelpa Timer, so the quick bar can't have one.";

// Drops every global shortcut of the program, then makes `accelerator` toggle the bar. `done`
// gets the binding's outcome once the desktop gave it (the error is the sentence the popover
// shows); a registration replaced before that answers app::kShortcutSuperseded.
void register_quick_bar_shortcut(app::App& app, const std::string& accelerator,
                                 std::function<void(std::expected<void, std::string>)> done);
// Creates the bar, hidden; the error is the URL parser's or the shell's text.
std::expected<std::shared_ptr<shell::Window>, std::string> build_quick_bar(app::App& app);
// Centres the bar on the main window's monitor (when that is visible) or the primary one,
// shows and focuses it for the user's `activation`, and loads its page again unless it still
// shows it.
void place_and_show_quick_bar(app::App& app, shell::Window& bar,
                              const shell::UserActivation& activation = {});
// Shows the bar, building it first (in a task) when it does not exist yet.
void open_quick_bar(app::App& app, const shell::UserActivation& activation = {});
// A page's "show_quick_bar": with a height only resizes an existing bar, without one shows it.
void resize_or_show_quick_bar(app::App& app, std::optional<double> height);
// Hides the bar; an `open` path that the path gate accepts goes to the main window, any other
// is dropped.
void hide_quick_bar(app::App& app, std::optional<std::string> open);
// The shortcut's action: hides a visible bar, opens it otherwise.
void toggle_quick_bar(app::App& app, const shell::UserActivation& activation = {});
// The bar's window events: a close request hides it; a focus that really left hides it; the
// service's page that does not load gives way to the offline page, which tries it again.
shell::CloseDecision on_quick_bar_window_event(app::App& app, shell::Window& bar,
                                               const shell::WindowEvent& event);

// Title, size and attributes of the bar, on top of the common web-view parts.
void finish_quick_bar_definition(shell::WindowDefinition& definition);

}  // namespace kelpa::window
