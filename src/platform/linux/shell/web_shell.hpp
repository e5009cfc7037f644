#pragma once
// The windows and web views of the program on GTK and WebKitGTK: one web context, the
// "kelpa-app" scheme, the command bridge with its admission, and event delivery.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/shell/app_scheme.hpp"
#include "platform/linux/shell/web_window.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/access_control.hpp"
#include "shell/event_sink.hpp"
#include "shell/invocation.hpp"
#include "shell/windows.hpp"
#include "util/png.hpp"

namespace kelpa::platform::linux_desktop {

inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";
inline constexpr std::string_view kStartDraggingCommand = "plugin:window|start_dragging";

// Hooks of a web view that shows only compiled-in pages: every other navigation, every new
// window and every download is refused (drops are off through the window definition).
shell::WebViewHooks app_pages_only_hooks();

// Where the web views keep what sites store (cookies, local storage) and their cache. Empty:
// WebKit's default folders.
struct WebDataFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

class WebShell final : public shell::Windows, public shell::EventSink {
 public:
  // On the UI thread, after gtk_init. `access` is read on the UI thread for every call and
  // may gain capabilities there later; it must outlive the shell.
  WebShell(runtime::UiThread& ui, AppSchemeFiles files, const shell::AccessControl& access,
           const WebDataFolders& folders = {});
  ~WebShell() override;
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  // Receives every admitted command other than the bridge's own.
  void set_invoke_handler(shell::InvokeHandler handler);
  // Gives the first state handed in with each compiled-in page that a window's web view loads,
  // by the window's label; none hands in nothing. UI thread.
  void set_first_state(std::function<std::optional<std::string>(std::string_view label)> state);
  // The icon of every window without one of its own.
  static void set_default_icon(const util::RgbaImage& icon);

  std::shared_ptr<shell::Window> get(std::string_view label) override;
  std::vector<std::string> labels() override;
  std::expected<std::shared_ptr<shell::Window>, std::string> create(
      shell::WindowDefinition definition) override;
  bool popup_holds_input() override;
  void set_menu_handler(shell::MenuEventHandler handler) override;
  std::string engine_user_agent() override;

  std::expected<void, std::string> emit_all(std::string_view event,
                                            const nlohmann::ordered_json& payload) override;

  WebKitWebContext* context() const { return context_.get(); }

 private:
  void on_bridge_message(WebWindow& window, const std::string& message,
                         WebKitScriptMessageReply* reply, JSCContext* context);
  void emit_on_ui(const std::string& event, const std::string& message);
  // The web view of a window that names `process` (WindowDefinition::web_process), which a new
  // window of that process is made beside; none when no such window is open. UI thread.
  WebKitWebView* view_sharing(std::string_view process) const;

  runtime::UiThread& ui_;
  std::unique_ptr<AppSchemeFiles> files_;
  const shell::AccessControl& access_;
  GObjectPtr<WebKitWebContext> context_;
  shell::InvokeHandler invoke_;
  shell::MenuEventHandler menu_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  // Shared with the replies in flight, which may outlive the shell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelpa::platform::linux_desktop
