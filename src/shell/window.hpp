#pragma once
// One window with its web view. Every call can fail (the window may be going away, the
// desktop may refuse): results are values with the failure's text.
//
// Calls may come from any thread. Off the UI thread the back end carries them out on the UI
// thread in the order they were made and waits for each, so a size set by one call is the
// one the next call reads back.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.hpp"
#include "shell/monitor_info.hpp"
#include "shell/user_activation.hpp"
#include "shell/window_event.hpp"

namespace kelpa::shell {

template <class T = void>
using WindowResult = std::expected<T, std::string>;

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  virtual WindowResult<> show() = 0;
  virtual WindowResult<> hide() = 0;
  virtual WindowResult<> set_focus() = 0;
  // Shows, raises and focuses the window for the user's own action. A desktop that keeps the
  // focus from windows the user did not just ask for is shown the action's time or token; with
  // neither known, the present time (the user asked just now).
  virtual WindowResult<> present(const UserActivation& activation) = 0;
  virtual WindowResult<> close() = 0;

  virtual WindowResult<bool> is_visible() = 0;
  virtual WindowResult<bool> is_focused() = 0;
  virtual WindowResult<bool> is_minimized() = 0;
  virtual WindowResult<> unminimize() = 0;

  virtual WindowResult<PhysicalPosition> outer_position() = 0;
  virtual WindowResult<> set_position(PhysicalPosition position) = 0;
  virtual WindowResult<> set_position(LogicalPosition position) = 0;
  virtual WindowResult<PhysicalSize> inner_size() = 0;
  virtual WindowResult<PhysicalSize> outer_size() = 0;
  // Sets the inner size.
  virtual WindowResult<> set_size(LogicalSize size) = 0;
  virtual WindowResult<> set_size(PhysicalSize size) = 0;
  virtual WindowResult<double> scale_factor() = 0;

  virtual WindowResult<> set_always_on_top(bool on) = 0;
  virtual WindowResult<> set_visible_on_all_workspaces(bool on) = 0;

  // Monitors as seen from this window. None: the desktop knows no such monitor.
  virtual WindowResult<std::optional<MonitorInfo>> current_monitor() = 0;
  virtual WindowResult<std::optional<MonitorInfo>> primary_monitor() = 0;
  virtual WindowResult<std::optional<MonitorInfo>> monitor_from_point(double x, double y) = 0;
  // The monitor the pointer is on.
  virtual WindowResult<std::optional<MonitorInfo>> pointer_monitor() = 0;
  // Every monitor, in the desktop's order.
  virtual WindowResult<std::vector<MonitorInfo>> available_monitors() = 0;

  // The web view. `url()` is the committed URL of the page it shows.
  virtual WindowResult<std::string> url() = 0;
  virtual WindowResult<> navigate(const std::string& url) = 0;
  virtual WindowResult<> reload() = 0;
  virtual WindowResult<> eval_script(const std::string& script) = 0;
  virtual WindowResult<> set_zoom(double factor) = 0;

  // Replaces the handler given at creation.
  virtual void set_event_handler(WindowEventHandler handler) = 0;
};

}  // namespace kelpa::shell
