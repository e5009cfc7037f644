#pragma once
// The window work that the core, sign-in and the commands ask for. Every operation reaches
// the windows on the UI thread itself, never fails towards its caller unless it says so, and
// does nothing when its window does not exist.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/geometry.hpp"

namespace kelpa::app {

// Where show_popover places the popover: the tray icon's rectangle from a click event, or
// the tray icon "timer" looked up by itself. `from_menu`: the user chose it in the tray's menu,
// so without an icon to go by it opens on the monitor the pointer is on.
struct ByTray {
  bool from_menu = false;
  bool operator==(const ByTray&) const = default;
};
using PopoverAnchor = std::variant<shell::ScreenRect, ByTray>;

// What a quick-bar shortcut registration answers when a newer one took its place before the
// desktop answered it: nothing was changed for it.
inline constexpr std::string_view kShortcutSuperseded =
    "Kelpa Timer set a newer shortcut for the quick bar in place of this one.";

class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  // Sizes, places, shows and focuses the popover, records "shown" and wakes the polling loop.
  virtual void show_popover(const PopoverAnchor& anchor) = 0;
  // Hidden: shown at `clicked`; visible and focused, or blurred less than 300 ms ago: hidden;
  // otherwise focused.
  virtual void toggle_popover(const shell::ScreenRect& clicked) = 0;
  // Hides the popover and records "shown" as false.
  virtual void hide() = 0;
  // Stores "shown" and saves the settings when the value changed or was unset.
  virtual void set_popover_shown(bool shown) = 0;
  // Stores and saves "mini", sizes the popover and publishes the snapshot's "mini".
  virtual void set_mini(bool on) = 0;
  // The popover height applied, in logical pixels; with `done` also stored and saved.
  virtual double resize_window(double height, bool done) = 0;
  // Brings a visible popover back inside its work area and renews always-on-top.
  virtual void popover_upkeep() = 0;
  // Sets the popover's always-on-top, then its visible-on-all-workspaces flag.
  virtual void set_popover_pinned(bool on) = 0;

  // Returns at once; a task shows the main window at `url`, or at "{server}/focus" with none,
  // after a reachability probe.
  virtual void open_in_main_window(std::optional<std::string> url) = 0;
  // The published "server" followed by `path` in the main window; none or no URL: "/focus".
  virtual void open_main_path(std::optional<std::string> path) = 0;
  // Shows `url` in the main window; the error is the URL parser's text.
  virtual std::expected<void, std::string> open_external_link(const std::string& url) = 0;

  // Registers `accelerator` as the quick bar's toggle. `done` gets the binding's outcome once
  // the desktop gave it, on the UI thread (a registration replaced before that answers
  // kShortcutSuperseded as it is replaced); the error is the problem sentence "Kelpa Timer
  // couldn't use {keys} for the quick bar ({error}). Pick another shortcut." (the keys named as
  // the desktop names them, "Ctrl+Alt+J"), or, where the desktop offers no global shortcuts at
  // all, a sentence that says so.
  virtual void register_quick_bar_shortcut(
      const std::string& accelerator,
      std::function<void(std::expected<void, std::string>)> done) = 0;
  // Creates the hidden window "quickbar"; the error is the shell's text.
  virtual std::expected<void, std::string> build_quick_bar() = 0;
  // Shows the quick bar, built first when it isn't yet.
  virtual void open_quick_bar() = 0;
  // With a height: resizes the quick bar (72 to 460); without: places and shows it.
  virtual void resize_or_show_quick_bar(std::optional<double> height) = 0;
  // Hides the quick bar; an accepted `open` path goes to the main window.
  virtual void hide_quick_bar(std::optional<std::string> open) = 0;
  // Opens what a "kelpa:" deep link names; anything else is ignored.
  virtual void handle_deep_link(const std::string& url) = 0;
};

}  // namespace kelpa::app
