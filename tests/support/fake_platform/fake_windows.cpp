/*
 * Simulates the windowing system. FakeWindows creates FakeWindow objects into a shared registry
 * and owns a FakeScreen of monitors and pointer that every window reads. Each window keeps a State
 * of geometry, visibility and page data. Its calls go through begin, which records them and
 * refuses closed windows, and then through act, which applies a change under the window's lock.
 * Tests play users through emit, request_close and the hook players, and closing a window removes
 * it from the registry through a callback that holds a weak pointer.
 */
#include "support/fake_platform/fake_windows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace kelpa::fake_platform {

namespace {

// Formats a double in the shortest form to_chars gives, so 1.5 gives "1.5". A conversion error
// gives "?".
std::string text(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string text(bool value) { return value ? "true" : "false"; }

// Rounds half away from zero and clamps into the int32 range, so 2.5 gives 3, -2.5 gives -3 and
// 1e12 gives the int32 maximum. NaN gives 0.
std::int32_t to_position(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  return static_cast<std::int32_t>(
      std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Works like to_position but for sizes: negative values clamp to 0, so -3 gives 0, and 799.5 gives
// 800.
std::uint32_t to_size(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(
      std::round(value), 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The test is half-open and done in double, so the right and bottom edges cannot overflow. With a
// rect at x 0 of width 1920, x 1919.9 is inside and x 1920 is not.
bool contains(const shell::PhysicalRect& rect, double x, double y) {
  return x >= rect.x && y >= rect.y && x < static_cast<double>(rect.x) + rect.width &&
         y < static_cast<double>(rect.y) + rect.height;
}

// Widens to int64 before adding a coordinate and a size. For a {0,0,100,100} and b
// {50,50,100,100}, width is min(100,150) - max(0,50) = 50 and height is also 50, giving 2500.
// Rects that only touch or miss each other give 0.
std::int64_t overlap(const shell::PhysicalRect& a, const shell::PhysicalRect& b) {
  const std::int64_t width =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
      std::max<std::int64_t>(a.x, b.x);
  const std::int64_t height =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
      std::max<std::int64_t>(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

// The work area is the bounds minus a panel along the bottom, so height 1080 with panel 40 gives
// 1040. A panel as tall as the monitor leaves a height of 0.
shell::MonitorInfo fake_monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height, double scale, std::uint32_t panel) {
  shell::MonitorInfo monitor;
  monitor.bounds = {x, y, width, height};
  monitor.work_area = {x, y, width, height > panel ? height - panel : 0};
  monitor.scale_factor = scale;
  return monitor;
}

// FakeWindow

FakeWindow::FakeWindow(shell::WindowDefinition definition, std::shared_ptr<FakeScreen> screen,
                       std::function<void(const std::string&)> on_closed)
    : definition_(std::move(definition)),
      screen_(std::move(screen)),
      on_closed_(std::move(on_closed)) {
  // The primary monitor is copied under the screen lock so the rest of set-up works without that
  // lock. An out-of-range primary index means no monitor and scale 1.0.
  std::optional<shell::MonitorInfo> primary;
  {
    std::lock_guard lock(screen_->mutex);
    if (screen_->primary < screen_->monitors.size()) {
      primary = screen_->monitors[screen_->primary];
    }
  }
  const double scale = primary ? primary->scale_factor : 1.0;
  const auto inner = definition_.inner_size.value_or(shell::LogicalSize{800, 600});
  state_.scale_factor = scale;
  // Logical sizes become physical through the primary's scale, so the default 800 by 600 at scale
  // 1.5 becomes 1200 by 900.
  state_.inner_size = {to_size(inner.width * scale), to_size(inner.height * scale)};
  if (definition_.position) {
    state_.position = {to_position(definition_.position->x * scale),
                       to_position(definition_.position->y * scale)};
  } else if (primary) {
    const auto& area = primary->work_area;
    state_.position = {area.x, area.y};
    // Centering uses the work area. With the default 1920 by 1040 work area and 800 by 600 at
    // scale 1.0, the window lands at 560, 220. Without a primary monitor and without a given
    // position, the position is left as State starts it.
    if (definition_.centered) {
      state_.position = {
          to_position(area.x + (static_cast<double>(area.width) - state_.inner_size.width) / 2),
          to_position(area.y + (static_cast<double>(area.height) - state_.inner_size.height) / 2)};
    }
  }
  state_.visible = definition_.visible;
  // A window created hidden is never focused, whatever the definition says.
  state_.focused = definition_.visible && definition_.focused;
  state_.always_on_top = definition_.always_on_top;
  state_.visible_on_all_workspaces = definition_.visible_on_all_workspaces;
  state_.url = definition_.url;
  state_.zoom = definition_.zoom;
  handler_ = definition_.on_event;
}

// The call is recorded first, so calls on a closed window are still recorded. A failure set for
// the call wins over the closed check.
std::optional<std::string> FakeWindow::begin(const char* name, std::vector<std::string> args) {
  if (auto failure = record(name, std::move(args))) return failure;
  std::lock_guard lock(mutex_);
  if (state_.closed) return std::string("the window is closed");
  return std::nullopt;
}

// Records the call, then applies `change` to the state unless the call fails.
template <class F>
auto FakeWindow::act(const char* name, std::vector<std::string> args, F&& change)
    -> shell::WindowResult<std::invoke_result_t<F&, State&>> {
  // begin's lock is released before this one is taken, and change runs while mutex_ is held. A
  // change returning void yields an empty result, and any other change's value becomes the call's
  // result.
  if (auto failure = begin(name, std::move(args))) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  if constexpr (std::is_void_v<std::invoke_result_t<F&, State&>>) {
    change(state_);
    return {};
  } else {
    return change(state_);
  }
}

std::string FakeWindow::label() const { return definition_.label; }

shell::WindowResult<> FakeWindow::show() {
  return act("show", {}, [&](State& state) { state.visible = true; });
}

shell::WindowResult<> FakeWindow::hide() {
  return act("hide", {}, [&](State& state) {
    // Hiding also drops focus. set_focus, by contrast, does not make the window visible.
    state.visible = false;
    state.focused = false;
  });
}

shell::WindowResult<> FakeWindow::set_focus() {
  return act("set_focus", {}, [&](State& state) { state.focused = true; });
}

shell::WindowResult<> FakeWindow::present(const shell::UserActivation& activation) {
  // The activation's time and token are recorded as the arguments, and the window becomes both
  // visible and focused.
  return act("present", {std::to_string(activation.time), activation.token}, [&](State& state) {
    state.visible = true;
    state.focused = true;
  });
}

shell::WindowResult<> FakeWindow::close() {
  // close bypasses act because finish_close takes mutex_ itself. finish_close then emits Destroyed
  // and calls on_closed_, which takes the registry lock.
  if (auto failure = begin("close")) return std::unexpected(*failure);
  finish_close();
  return {};
}

shell::WindowResult<bool> FakeWindow::is_visible() {
  return act("is_visible", {}, [&](State& state) { return state.visible; });
}

shell::WindowResult<bool> FakeWindow::is_focused() {
  return act("is_focused", {}, [&](State& state) { return state.focused; });
}

shell::WindowResult<bool> FakeWindow::is_minimized() {
  return act("is_minimized", {}, [&](State& state) { return state.minimized; });
}

shell::WindowResult<> FakeWindow::unminimize() {
  return act("unminimize", {}, [&](State& state) { state.minimized = false; });
}

shell::WindowResult<shell::PhysicalPosition> FakeWindow::outer_position() {
  return act("outer_position", {}, [&](State& state) { return state.position; });
}

shell::WindowResult<> FakeWindow::set_position(shell::PhysicalPosition position) {
  return act("set_position_physical", {std::to_string(position.x), std::to_string(position.y)},
             [&](State& state) {
               // A physical position is stored as given, with no scaling.
               state.position = position;
               return;
             });
}

shell::WindowResult<> FakeWindow::set_position(shell::LogicalPosition position) {
  return act("set_position_logical", {text(position.x), text(position.y)}, [&](State& state) {
    // Uses the window's current scale factor, so logical 100, 50 at scale 2.0 becomes physical
    // 200, 100.
    state.position = {to_position(position.x * state.scale_factor),
                      to_position(position.y * state.scale_factor)};
  });
}

shell::WindowResult<shell::PhysicalSize> FakeWindow::inner_size() {
  return act("inner_size", {}, [&](State& state) { return state.inner_size; });
}

shell::WindowResult<shell::PhysicalSize> FakeWindow::outer_size() {
  return act("outer_size", {}, [&](State& state) {
    // The outer size adds the frame to the inner size. With inner 800 by 600 and a frame of 0 by
    // 30, it is 800 by 630.
    return shell::PhysicalSize{state.inner_size.width + state.frame.width,
                               state.inner_size.height + state.frame.height};
  });
}

shell::WindowResult<> FakeWindow::set_size(shell::LogicalSize size) {
  return act("set_size_logical", {text(size.width), text(size.height)}, [&](State& state) {
    state.inner_size = {to_size(size.width * state.scale_factor),
                        to_size(size.height * state.scale_factor)};
  });
}

shell::WindowResult<> FakeWindow::set_size(shell::PhysicalSize size) {
  if (auto failure =
          begin("set_size_physical", {std::to_string(size.width), std::to_string(size.height)})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  // The size is stored as given, unscaled, without going through act.
  state_.inner_size = size;
  return {};
}

shell::WindowResult<double> FakeWindow::scale_factor() {
  return act("scale_factor", {}, [&](State& state) { return state.scale_factor; });
}

shell::WindowResult<> FakeWindow::set_always_on_top(bool on) {
  return act("set_always_on_top", {text(on)}, [&](State& state) { state.always_on_top = on; });
}

shell::WindowResult<> FakeWindow::set_visible_on_all_workspaces(bool on) {
  return act("set_visible_on_all_workspaces", {text(on)},
             [&](State& state) { state.visible_on_all_workspaces = on; });
}

std::optional<std::size_t> FakeWindow::overlapping_monitor_locked(
    const std::vector<shell::MonitorInfo>& monitors) const {
  // An override set by the test wins even when its index is past the monitor list; current_monitor
  // then answers no monitor.
  if (state_.current_monitor_override) return *state_.current_monitor_override;
  const shell::PhysicalRect frame{state_.position.x, state_.position.y,
                                  state_.inner_size.width + state_.frame.width,
                                  state_.inner_size.height + state_.frame.height};
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  // Picks the monitor covering the largest part of the outer frame. On a tie the earlier monitor
  // stays, since only a strictly larger area replaces it, and no overlap at all gives none. A
  // frame at x 1800 of width 400, over monitors starting at x 0 and x 1920, covers 120 and 280
  // columns, so the second monitor wins.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto area = overlap(frame, monitors[i].bounds);
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

shell::WindowResult<std::optional<shell::MonitorInfo>> FakeWindow::current_monitor() {
  if (auto failure = begin("current_monitor")) return std::unexpected(*failure);
  // scoped_lock takes both mutexes with deadlock avoidance, so another caller locking them in the
  // other order cannot deadlock with this one.
  std::scoped_lock lock(screen_->mutex, mutex_);
  auto index = overlapping_monitor_locked(screen_->monitors);
  if (!index || *index >= screen_->monitors.size()) return std::optional<shell::MonitorInfo>{};
  return screen_->monitors[*index];
}

shell::WindowResult<std::optional<shell::MonitorInfo>> FakeWindow::primary_monitor() {
  if (auto failure = begin("primary_monitor")) return std::unexpected(*failure);
  std::lock_guard lock(screen_->mutex);
  // set_monitors does not check the primary index, so the index is checked here.
  if (screen_->primary >= screen_->monitors.size()) return std::optional<shell::MonitorInfo>{};
  return screen_->monitors[screen_->primary];
}

shell::WindowResult<std::optional<shell::MonitorInfo>> FakeWindow::monitor_from_point(double x,
                                                                                      double y) {
  if (auto failure = begin("monitor_from_point", {text(x), text(y)})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(screen_->mutex);
  for (const auto& monitor : screen_->monitors) {
    // When monitors overlap, the first monitor containing the point wins. A point outside every
    // monitor gives none.
    if (contains(monitor.bounds, x, y)) return std::optional<shell::MonitorInfo>(monitor);
  }
  return std::optional<shell::MonitorInfo>{};
}

shell::WindowResult<std::optional<shell::MonitorInfo>> FakeWindow::pointer_monitor() {
  if (auto failure = begin("pointer_monitor")) return std::unexpected(*failure);
  std::lock_guard lock(screen_->mutex);
  for (const auto& monitor : screen_->monitors) {
    // Same search as monitor_from_point, done at the pointer position set by set_pointer.
    if (contains(monitor.bounds, screen_->pointer.x, screen_->pointer.y))
      return std::optional<shell::MonitorInfo>(monitor);
  }
  return std::optional<shell::MonitorInfo>{};
}

shell::WindowResult<std::vector<shell::MonitorInfo>> FakeWindow::available_monitors() {
  if (auto failure = begin("available_monitors")) return std::unexpected(*failure);
  std::lock_guard lock(screen_->mutex);
  return screen_->monitors;
}

shell::WindowResult<std::string> FakeWindow::url() {
  return act("url", {}, [&](State& state) { return state.url; });
}

shell::WindowResult<> FakeWindow::navigate(const std::string& url) {
  return act("navigate", {url}, [&](State& state) { state.url = url; });
}

shell::WindowResult<> FakeWindow::reload() {
  // Only counts reloads; the url is left unchanged.
  return act("reload", {}, [&](State& state) { ++state.reloads; });
}

shell::WindowResult<> FakeWindow::eval_script(const std::string& script) {
  return act("eval_script", {script}, [&](State& state) { state.scripts.push_back(script); });
}

shell::WindowResult<> FakeWindow::set_zoom(double factor) {
  return act("set_zoom", {text(factor)}, [&](State& state) { state.zoom = factor; });
}

void FakeWindow::set_event_handler(shell::WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

FakeWindow::State FakeWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Lets the test change the state directly without recording a call. change runs under the window
// lock.
void FakeWindow::update(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

shell::CloseDecision FakeWindow::emit(const shell::WindowEvent& event) {
  shell::WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // Called without the lock: handlers call back into the window.
  return handler ? handler(*this, event) : shell::CloseDecision::allow;
}

void FakeWindow::finish_close() {
  {
    // The window is marked closed before any event goes out, so a handler reacting to Destroyed
    // sees a closed window and a second close fails in begin.
    std::lock_guard lock(mutex_);
    state_.closed = true;
    state_.visible = false;
    state_.focused = false;
  }
  emit(shell::window_event::Destroyed{});
  // on_closed_ runs last and removes the window from the registry, so lookups by label stop
  // finding it once Destroyed has been handled.
  if (on_closed_) on_closed_(definition_.label);
}

bool FakeWindow::request_close() {
  // A closed window gets no CloseRequested. A handler answering prevent keeps the window open, and
  // then no Destroyed is emitted.
  if (state().closed) return false;
  if (emit(shell::window_event::CloseRequested{}) == shell::CloseDecision::prevent) return false;
  finish_close();
  return true;
}

bool FakeWindow::navigation(const std::string& url) {
  // Without their hooks, navigations and downloads are allowed and new windows are denied.
  return definition_.hooks.on_navigation ? definition_.hooks.on_navigation(url) : true;
}

shell::NewWindowAnswer FakeWindow::new_window(const std::string& url,
                                              const shell::PopoutFeatures& features) {
  return definition_.hooks.on_new_window ? definition_.hooks.on_new_window(url, features)
                                         : shell::NewWindowAnswer::deny();
}

void FakeWindow::page_load(shell::PageLoadPhase phase, const std::string& url) {
  // Only the started phase moves the url. The hook then sees every phase and is called without the
  // lock.
  if (phase == shell::PageLoadPhase::started) {
    std::lock_guard lock(mutex_);
    state_.url = url;
  }
  if (definition_.hooks.on_page_load) definition_.hooks.on_page_load({phase, url});
}

bool FakeWindow::download(const shell::DownloadEvent& event) {
  return definition_.hooks.on_download ? definition_.hooks.on_download(event) : true;
}

// FakeWindows

FakeWindows::FakeWindows()
    : screen_(std::make_shared<FakeScreen>()), registry_(std::make_shared<Registry>()) {
  // Starts with one monitor of 1920 by 1080 at scale 1.0 with a 40 pixel panel, so windows have a
  // screen before any set_monitors call.
  screen_->monitors = {fake_monitor(0, 0, 1920, 1080, 1.0, 40)};
}

std::shared_ptr<shell::Window> FakeWindows::get(std::string_view label) {
  // The call is recorded, but a failure set for it is ignored. A label with no open window gives
  // nullptr.
  record("get", {std::string(label)});
  return window(label);
}

std::vector<std::string> FakeWindows::labels() {
  record("labels");
  std::lock_guard lock(registry_->mutex);
  std::vector<std::string> out;
  // Labels come in the creation order of the windows still open.
  for (const auto& window : registry_->windows) out.push_back(window->label());
  return out;
}

std::expected<std::shared_ptr<shell::Window>, std::string> FakeWindows::create(
    shell::WindowDefinition definition) {
  if (auto failure = record("create", {definition.label, definition.url}))
    return std::unexpected(*failure);
  // The callback holds only a weak pointer, so a window outliving FakeWindows does not keep the
  // registry alive. Closing such a window then removes nothing.
  std::weak_ptr<Registry> weak = registry_;
  auto on_closed = [weak](const std::string& label) {
    if (auto registry = weak.lock()) {
      std::lock_guard lock(registry->mutex);
      std::erase_if(registry->windows, [&](const auto& w) { return w->label() == label; });
    }
  };
  std::shared_ptr<FakeWindow> made;
  {
    std::lock_guard lock(registry_->mutex);
    for (const auto& existing : registry_->windows) {
      // Labels are unique among open windows. A duplicate fails after the call was already
      // recorded, and the label of a closed window can be used again.
      if (existing->label() == definition.label) {
        return std::unexpected("a window labelled " + definition.label + " already exists");
      }
    }
    made = std::make_shared<FakeWindow>(definition, screen_, on_closed);
    registry_->windows.push_back(made);
  }
  // created_ keeps every successful definition, including those of windows since closed. It sits
  // under mutex_, which is taken only after the registry lock is released.
  std::lock_guard lock(mutex_);
  created_.push_back(std::move(definition));
  return made;
}

bool FakeWindows::popup_holds_input() { return popup_open_.load(); }

void FakeWindows::set_menu_handler(shell::MenuEventHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

void FakeWindows::set_monitors(std::vector<shell::MonitorInfo> monitors, std::size_t primary) {
  std::lock_guard lock(screen_->mutex);
  // Replaces the whole monitor list. Existing windows see the new list on their next monitor
  // query, but their scale factor stays as it was at creation.
  screen_->monitors = std::move(monitors);
  screen_->primary = primary;
}

void FakeWindows::set_pointer(shell::PhysicalPosition at) {
  std::lock_guard lock(screen_->mutex);
  screen_->pointer = at;
}

std::vector<shell::MonitorInfo> FakeWindows::monitors() const {
  std::lock_guard lock(screen_->mutex);
  return screen_->monitors;
}

std::shared_ptr<FakeWindow> FakeWindows::window(std::string_view label) const {
  std::lock_guard lock(registry_->mutex);
  for (const auto& window : registry_->windows) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<shell::WindowDefinition> FakeWindows::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::string FakeWindows::engine_user_agent() {
  std::lock_guard lock(mutex_);
  return engine_user_agent_;
}

void FakeWindows::set_engine_user_agent(std::string agent) {
  std::lock_guard lock(mutex_);
  engine_user_agent_ = std::move(agent);
}

bool FakeWindows::choose_menu_item(const std::string& item_id) {
  shell::MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = menu_handler_;
  }
  // The handler is copied under the lock and called without it, so it may call back into this
  // object.
  if (!handler) return false;
  handler(item_id);
  return true;
}

}  // namespace kelpa::fake_platform
