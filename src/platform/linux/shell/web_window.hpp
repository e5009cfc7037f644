#pragma once
// One GTK window holding one WebKit web view, with the bridge's per-view state: its token,
// its committed URL and its event subscriptions.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/webkitgtk/first_frame_keys.hpp"
#include "platform/linux/webkitgtk/key_passes.hpp"
#include "platform/linux/webkitgtk/pointer_replay.hpp"
#include "platform/linux/webkitgtk/stale_tooltips.hpp"
#include "platform/linux/x11/user_moves.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/window.hpp"
#include "shell/window_definition.hpp"

namespace kelpa::platform::linux_desktop {

// What a window hands to its shell: one bridge message and its reply, on the UI thread.
class WebWindow;
// `context` is the calling world's script context, for making the reply's value.
using BridgeMessageHandler =
    std::function<void(WebWindow& window, const std::string& message,
                       WebKitScriptMessageReply* reply, JSCContext* context)>;

class WebWindow final : public shell::Window, public std::enable_shared_from_this<WebWindow> {
 public:
  // UI thread only. `on_gone` runs once when the GTK window is destroyed.
  WebWindow(runtime::UiThread& ui, shell::WindowDefinition definition,
            BridgeMessageHandler on_message, std::function<void(const std::string& label)> on_gone);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Makes the widgets and starts loading the first page. UI thread.
  // `opener`: the view whose page asked for this window, which loads the page itself;
  // `process_peer`: a view whose web process this one shares. The bridge goes only into pages
  // matching `bridge_pages` (bridge_page_patterns).
  shell::WindowResult<> build(WebKitWebContext* context, WebKitWebView* opener,
                              WebKitWebView* process_peer,
                              const std::vector<std::string>& bridge_pages);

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

  // Where the ids of the window's own menu go. Before build, UI thread.
  void set_menu_sink(std::function<void(const std::string& id)> sink) {
    menu_sink_ = std::move(sink);
  }

  // UI thread only, for the shell.
  const std::string& token() const { return token_; }
  const std::string& committed_url() const { return committed_url_; }
  void subscribe(const std::string& event, std::int64_t handler);
  void unsubscribe(std::int64_t handler);
  bool subscribed(const std::string& event) const;
  // Delivered at once while the window is shown; while it is hidden the latest message of each
  // event waits for the window to be shown (a hidden page keeps only the latest state, and
  // waking its web process for every one would cost it the CPU of each).
  void deliver_event(const std::string& event, const std::string& event_message);
  void begin_move_drag();
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const shell::WindowDefinition& definition() const { return definition_; }

  struct Signals;

 private:
  template <class F>
  auto on_ui(F fn) -> decltype(fn());
  void report(const shell::WindowEvent& event);
  // Tells of a move to `position` when it is a new place the user moved the window to.
  void report_move(shell::PhysicalPosition position);
  // The steps of build, in their order.
  shell::WindowResult<> set_up_bridge(const std::vector<std::string>& bridge_pages);
  // `related`, when there is one, lends the view its web process.
  void create_view(WebKitWebContext* context, WebKitWebView* related);
  void create_window();
  void size_and_place_window();
  void add_view_to_window();
  void connect_window_signals();
  // `opened_by_page`: the engine sizes and places the window once it is ready to show.
  void connect_view_signals(bool opened_by_page);
  // The menu's entries, keys and place in the page's context menu.
  void add_menu();
  void load_and_show(bool load_page);
  // Drawn with no GL context in its web process.
  bool drawn_on_cpu() const;
  void build_menu();
  // Sends the id of menu entry `entry` to the menu sink.
  void choose(std::size_t entry);
  // A transparent window's background and page style for the screen as it is now: clear, or
  // opaque with `style_when_opaque` when no compositing manager blends it. UI thread only.
  void apply_screen_look();
  // Size request, default size and (not resizable) fixed geometry hints, then the resize.
  void apply_size(int width, int height);
  // A window whose frame came out larger than its work area is made smaller and moved into it.
  void fit_frame_to_work_area();
  // fit_frame_to_work_area the first time the window is on screen, for a framed window.
  void fit_once();

  struct MenuKey {
    guint keyval = 0;
    GdkModifierType modifiers{};
    std::size_t entry = 0;
  };

  runtime::UiThread& ui_;
  shell::WindowDefinition definition_;
  BridgeMessageHandler on_message_;
  std::function<void(const std::string&)> on_gone_;
  std::string token_;
  std::string committed_url_;
  // The page the last load started for: the engine drops a page on a port it refuses without a
  // failure, committing a blank document in its place.
  std::string started_url_;
  std::map<std::int64_t, std::string> subscriptions_;
  // Event name → the latest message for it, held while the window is hidden.
  std::map<std::string, std::string> held_events_;
  void send_event(const std::string& event_message);
  void send_held_events();
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  std::function<void(const std::string&)> menu_sink_;
  std::vector<GObjectPtr<GSimpleAction>> menu_actions_;
  std::vector<MenuKey> menu_keys_;
  // The inner size last asked for (GTK pixels) until the desktop reports it applied.
  std::optional<std::pair<int, int>> pending_size_;
  // Told of compositing managers that come and go; it outlives every window.
  GdkScreen* screen_ = nullptr;
  // The window was made with a visual that has alpha (a compositing manager was there).
  bool has_alpha_ = false;
  // Added to the page while the window is drawn opaque.
  GOwnedPtr<WebKitUserStyleSheet, webkit_user_style_sheet_unref> opaque_style_;
  // Keys that come before a page just shown has rendered wait for its frame.
  first_frame_keys::KeyHold key_hold_;
  key_passes::KeyPasses key_passes_;
  // Which moves are the user's.
  user_moves::UserMoves moves_;
  stale_tooltips::StaleTooltips stale_tooltips_;
  bool focused_ = false;
  bool minimized_ = false;
  // Mapped by the desktop since it was last shown: before that the window manager is still
  // taking the window in, and the positions GTK reports on the way are none of anyone's moves.
  bool on_screen_ = false;
  // The time of a showing asked for while the window was not yet on screen: the focus is asked
  // for again once it is (a window manager that focuses no such window on map, openbox, takes
  // the request only for a window it has taken in).
  std::optional<guint32> focus_when_mapped_;
  // Tells the page where a still pointer is over it after a move or a resize.
  pointer_replay::PointerReplay pointer_replay_;
  // Where the window manager has said the shown window is (or, where none frames it, where it
  // is); none until then.
  std::optional<shell::PhysicalPosition> placed_at_;
  // Its frame was held to the work area, the first time it was on screen.
  bool fitted_ = false;
  // The least inner size (GTK pixels), when there is one.
  std::optional<std::pair<int, int>> least_size_;
  shell::PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
  shell::PhysicalSize last_size_{};
};

}  // namespace kelpa::platform::linux_desktop
