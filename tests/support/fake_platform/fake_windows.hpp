#pragma once
// Windows as state the test sets and reads back, on a screen of monitors the test names.
// Call names recorded by a FakeWindow: show, hide, set_focus, present (time, token), close,
// is_visible, is_focused, is_minimized, unminimize, outer_position, set_position_physical (x, y),
// set_position_logical (x, y), inner_size, outer_size, set_size_logical (w, h),
// set_size_physical (w, h), scale_factor, set_always_on_top (true|false),
// set_visible_on_all_workspaces (true|false), current_monitor, primary_monitor,
// monitor_from_point (x, y), pointer_monitor, available_monitors, url, navigate (url), reload,
// eval_script (script), set_zoom (factor). A failed call changes nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/windows.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// The monitors every window of one FakeWindows sees.
struct FakeScreen {
  mutable std::mutex mutex;
  std::vector<shell::MonitorInfo> monitors;
  std::size_t primary = 0;
  shell::PhysicalPosition pointer;
};

class FakeWindow final : public shell::Window, public CallRecorder {
 public:
  struct State {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool closed = false;
    shell::PhysicalPosition position;
    shell::PhysicalSize inner_size;
    // Decorations around the web view: outer size = inner size + frame.
    shell::PhysicalSize frame;
    double scale_factor = 1.0;
    std::string url;
    std::optional<double> zoom;
    std::vector<std::string> scripts;
    int reloads = 0;
    // When set, what current_monitor() answers (an index into the screen, or none);
    // otherwise the monitor whose bounds the window overlaps most.
    std::optional<std::optional<std::size_t>> current_monitor_override;
  };

  FakeWindow(shell::WindowDefinition definition, std::shared_ptr<FakeScreen> screen,
             std::function<void(const std::string& label)> on_closed);

  std::string label() const override;
  shell::WindowResult<> show() override;
  shell::WindowResult<> hide() override;
  shell::WindowResult<> set_focus() override;
  shell::WindowResult<> present(const shell::UserActivation& activation) override;
  shell::WindowResult<> close() override;
  shell::WindowResult<bool> is_visible() override;
  shell::WindowResult<bool> is_focused() override;
  shell::WindowResult<bool> is_minimized() override;
  shell::WindowResult<> unminimize() override;
  shell::WindowResult<shell::PhysicalPosition> outer_position() override;
  shell::WindowResult<> set_position(shell::PhysicalPosition position) override;
  shell::WindowResult<> set_position(shell::LogicalPosition position) override;
  shell::WindowResult<shell::PhysicalSize> inner_size() override;
  shell::WindowResult<shell::PhysicalSize> outer_size() override;
  shell::WindowResult<> set_size(shell::LogicalSize size) override;
  shell::WindowResult<> set_size(shell::PhysicalSize size) override;
  shell::WindowResult<double> scale_factor() override;
  shell::WindowResult<> set_always_on_top(bool on) override;
  shell::WindowResult<> set_visible_on_all_workspaces(bool on) override;
  shell::WindowResult<std::optional<shell::MonitorInfo>> current_monitor() override;
  shell::WindowResult<std::optional<shell::MonitorInfo>> primary_monitor() override;
  shell::WindowResult<std::optional<shell::MonitorInfo>> monitor_from_point(double x,
                                                                            double y) override;
  shell::WindowResult<std::optional<shell::MonitorInfo>> pointer_monitor() override;
  shell::WindowResult<std::vector<shell::MonitorInfo>> available_monitors() override;
  shell::WindowResult<std::string> url() override;
  shell::WindowResult<> navigate(const std::string& url) override;
  shell::WindowResult<> reload() override;
  shell::WindowResult<> eval_script(const std::string& script) override;
  shell::WindowResult<> set_zoom(double factor) override;
  void set_event_handler(shell::WindowEventHandler handler) override;

  // The definition the window was created with (its hooks included).
  const shell::WindowDefinition& definition() const { return definition_; }
  State state() const;
  // Changes the state behind the program's back (the user, the desktop).
  void update(const std::function<void(State&)>& change);

  // Delivers an event to the handler; allow when there is none.
  shell::CloseDecision emit(const shell::WindowEvent& event);
  // The user closes the window: CloseRequested, then closed unless the handler prevents it.
  // True when the window closed.
  bool request_close();

  // Play the web view: run the hooks of its definition. Without a hook: navigation allowed,
  // new window denied, download allowed.
  bool navigation(const std::string& url);
  shell::NewWindowAnswer new_window(const std::string& url, const shell::PopoutFeatures& features);
  void page_load(shell::PageLoadPhase phase, const std::string& url);
  bool download(const shell::DownloadEvent& event);

 private:
  // Records the call; the failure text when it was told to fail or the window is closed.
  std::optional<std::string> begin(const char* name, std::vector<std::string> args = {});
  template <class F>
  auto act(const char* name, std::vector<std::string> args, F&& change)
      -> shell::WindowResult<std::invoke_result_t<F&, State&>>;
  std::optional<std::size_t> overlapping_monitor_locked(
      const std::vector<shell::MonitorInfo>& monitors) const;
  // Hidden, unfocused and closed for good; Destroyed goes out and the owner forgets the label.
  void finish_close();

  const shell::WindowDefinition definition_;
  std::shared_ptr<FakeScreen> screen_;
  std::function<void(const std::string&)> on_closed_;
  mutable std::mutex mutex_;
  State state_;
  shell::WindowEventHandler handler_;
};

class FakeWindows final : public shell::Windows, public CallRecorder {
 public:
  FakeWindows();

  // Records "get" (label), "labels" and "create" (label, url).
  std::shared_ptr<shell::Window> get(std::string_view label) override;
  std::vector<std::string> labels() override;
  std::expected<std::shared_ptr<shell::Window>, std::string> create(
      shell::WindowDefinition definition) override;
  // Not recorded; what set_popup_open said last.
  bool popup_holds_input() override;
  void set_menu_handler(shell::MenuEventHandler handler) override;
  std::string engine_user_agent() override;

  // A page's `<select>` list opens (true) or closes (false).
  void set_popup_open(bool open) { popup_open_ = open; }
  // What engine_user_agent() answers; empty until set.
  void set_engine_user_agent(std::string agent);
  // One 1920×1080 monitor at scale 1 with a 40-pixel panel at the bottom, until set.
  void set_monitors(std::vector<shell::MonitorInfo> monitors, std::size_t primary = 0);
  std::vector<shell::MonitorInfo> monitors() const;
  // Where the pointer is; (0, 0) until set.
  void set_pointer(shell::PhysicalPosition at);

  // The window with this label as its fake, or null; not recorded.
  std::shared_ptr<FakeWindow> window(std::string_view label) const;
  // Every definition passed to a successful create, in order.
  std::vector<shell::WindowDefinition> created() const;
  // The user chooses an application-menu item; false without a handler.
  bool choose_menu_item(const std::string& item_id);

 private:
  struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeWindow>> windows;
  };

  std::shared_ptr<FakeScreen> screen_;
  std::shared_ptr<Registry> registry_;
  mutable std::mutex mutex_;
  std::vector<shell::WindowDefinition> created_;
  shell::MenuEventHandler menu_handler_;
  std::atomic<bool> popup_open_{false};
  std::string engine_user_agent_;
};

// A monitor at (x, y) with the given size, a work area without `panel` pixels at the bottom,
// and a scale factor.
shell::MonitorInfo fake_monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height, double scale = 1.0, std::uint32_t panel = 0);

}  // namespace kelpa::fake_platform
