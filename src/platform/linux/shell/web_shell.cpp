/*
 * Owns the WebKit context and the windows built on it, and carries bridge messages from pages to
 * the program. The constructor sets up the context, with private data and cache folders and
 * persistent cookies when both folders are given, then registers the app scheme and the download
 * dialog. create builds each WebWindow on the UI thread and keeps it by label until its close
 * callback drops it. A bridge message is checked against the window's token and the access
 * control, then either handled here (listen, unlisten, drag) or passed to the invoke handler with
 * a responder that answers on the UI thread. emit_all pushes an event to every window subscribed
 * to it.
 */
#include "platform/linux/shell/web_shell.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/shell/bridge_scripts.hpp"
#include "shell/bridge_protocol.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// One reply to one bridge message; may be answered from any thread through the UI thread.
class BridgeReply {
 public:
  // Takes its own references to the reply and the JS context, so the answer can still be sent
  // after the message callback has returned.
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  // UI thread.
  void send(const std::string& text) {
    // The reply text becomes a JS string in the sender's context; the world script parses it as
    // JSON.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GOwnedPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  GObjectPtr<JSCContext> context_;
};

// Only a JSON integer counts: 3.0, "3" or a missing key all give none.
std::optional<std::int64_t> integer_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// A missing, non-string or empty value all give none, so listen needs a non-empty event name.
std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

// Downloads ask where to save: only the offered file's base name is suggested, and an
// existing file is replaced only when the user says so.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // The dialog has no parent and runs modally inside this signal handler, so the download waits
  // for the user's answer.
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Save File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Only the base name is offered: "../x" or "/tmp/x" becomes "x", and a null or empty suggestion
  // becomes "download".
  GCharPtr base(
      g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download"));
  gtk_file_chooser_set_current_name(chooser, base.get());
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr uri(gtk_file_chooser_get_uri(chooser));
    webkit_download_set_allow_overwrite(download, TRUE);  // the chooser has asked already
    webkit_download_set_destination(download, uri.get());
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(dialog);
  // TRUE tells WebKit the destination is handled here, whether it was set or the download was
  // cancelled.
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The handler is connected per download, because decide-destination is a signal of the download
  // object.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

// on_navigation answers with is_app_page, so only app pages pass; every new window is denied and
// every download gets false.
shell::WebViewHooks app_pages_only_hooks() {
  shell::WebViewHooks hooks;
  hooks.on_navigation = [](const std::string& url) { return is_app_page(url); };
  hooks.on_new_window = [](const std::string&, const shell::PopoutFeatures&) {
    return shell::NewWindowAnswer::deny();
  };
  hooks.on_download = [](const shell::DownloadEvent&) { return false; };
  return hooks;
}

WebShell::WebShell(runtime::UiThread& ui, AppSchemeFiles files, const shell::AccessControl& access,
                   const WebDataFolders& folders)
    : ui_(ui), files_(std::make_unique<AppSchemeFiles>(std::move(files))), access_(access) {
  // With either folder empty, WebKit's default places are used and none of the folder setup below
  // runs.
  if (folders.data.empty() || folders.cache.empty()) {
    context_.reset(webkit_web_context_new());
  } else {
    // What sites store includes sign-in cookies: the user's alone, which WebKit does not make
    // it (nor did earlier builds).
    for (const auto& folder : {folders.data, folders.cache}) {
      std::error_code ec;
      std::filesystem::create_directories(folder.parent_path(), ec);
      struct stat info {};
      // mkdir creates the folder with mode 0700 when it is absent. If it already exists as the
      // user's own directory with any group or other bits (0755, say, where 0755 & 077 is 055),
      // those bits are cleared. lstat does not follow links, so a symlink or another user's folder
      // is left as it is.
      if (mkdir(folder.c_str(), 0700) != 0 && lstat(folder.c_str(), &info) == 0 &&
          S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) != 0) {
        (void)chmod(folder.c_str(), 0700);  // WebKit uses the folder either way.
      }
    }
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                        "base-cache-directory", folders.cache.c_str(), nullptr));
    // WebKit keeps cookies in memory unless told where to store them; a sign-in on the
    // service's pages lasts beyond this run.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()),
        (folders.data / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  }
  // The scheme keeps a pointer to *files_, which the unique_ptr holds at one address for as long
  // as the shell lives.
  register_app_scheme(context_.get(), *files_);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
}

// The windows go before the context they were built on.
WebShell::~WebShell() { windows_.clear(); }

void WebShell::set_first_state(
    std::function<std::optional<std::string>(std::string_view label)> state) {
  // Runs when a page is served, and finds the view's label by scanning windows_; a view that no
  // window here owns gets no state.
  files_->first_state =
      [this, state = std::move(state)](WebKitWebView* view) -> std::optional<std::string> {
    for (const auto& [label, window] : windows_) {
      if (window->web_view() == view) return state(label);
    }
    return std::nullopt;
  };
}

void WebShell::set_invoke_handler(shell::InvokeHandler handler) { invoke_ = std::move(handler); }

void WebShell::set_default_icon(const util::RgbaImage& icon) {
  // The icon must be RGBA with exactly width*height*4 bytes, 1024 for 16x16; anything else is
  // ignored and the current default icon stays.
  if (icon.width == 0 || icon.height == 0 ||
      icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
    return;
  GBytesPtr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
  // Rows are tightly packed: alpha on, 8 bits per sample, and a stride of width*4.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

std::shared_ptr<shell::Window> WebShell::get(std::string_view label) {
  // The lookup runs on the UI thread, where windows_ is used; if call_on_ui yields nothing, the
  // answer is nullptr.
  auto found = runtime::call_on_ui(ui_, [this, label]() -> std::shared_ptr<shell::Window> {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  });
  return found ? *found : nullptr;
}

std::vector<std::string> WebShell::labels() {
  auto found = runtime::call_on_ui(ui_, [this] {
    std::vector<std::string> all;
    for (const auto& [label, window] : windows_) all.push_back(label);
    return all;
  });
  return found ? *found : std::vector<std::string>{};
}

std::expected<std::shared_ptr<shell::Window>, std::string> WebShell::create(
    shell::WindowDefinition definition) {
  using Result = std::expected<std::shared_ptr<shell::Window>, std::string>;
  // definition is captured by reference and moved inside; this works because create uses the
  // lambda's result before returning.
  auto made = runtime::call_on_ui(ui_, [this, &definition]() -> Result {
    if (definition.label.empty()) return std::unexpected(std::string("A window needs a label."));
    if (windows_.contains(definition.label)) {
      return std::unexpected("A window labelled " + definition.label + " already exists.");
    }
    auto* opener = static_cast<WebKitWebView*>(definition.opener.get());
    // Without an opener, peer is a built view of an existing window with the same web_process
    // name, if there is one; with an opener, peer is null.
    WebKitWebView* peer = opener == nullptr ? view_sharing(definition.web_process) : nullptr;
    // Patterns are worked out once, from the label at creation.
    const std::vector<std::string> bridge_pages = bridge_page_patterns(access_, definition.label);
    auto window = std::make_shared<WebWindow>(
        ui_, std::move(definition),
        [this](WebWindow& w, const std::string& message, WebKitScriptMessageReply* reply,
               JSCContext* context) { on_bridge_message(w, message, reply, context); },
        [this](const std::string& label) {
          // An unknown label, such as one already removed, is ignored.
          auto it = windows_.find(label);
          if (it == windows_.end()) return;
          // Released after the destroy signal has finished with the window.
          auto keep = it->second;
          // Erasing first means get, labels and emit_all stop seeing the window at once.
          windows_.erase(it);
          ui_.post([keep] {});
        });
    window->set_menu_sink([this](const std::string& id) {
      if (menu_) menu_(id);
    });
    // An empty token means no random bytes were available; such a window is refused before build
    // and never stored.
    if (window->token().empty())
      return std::unexpected(std::string("No random bytes for the bridge."));
    auto built = window->build(context_.get(), opener, peer, bridge_pages);
    if (!built) return std::unexpected(built.error());
    // The window is stored only after build succeeds, so a failed build leaves no entry and the
    // label can be used again.
    windows_.emplace(window->label(), window);
    return window;
  });
  if (!made) return std::unexpected(std::string("The UI thread is gone."));
  return *made;
}

WebKitWebView* WebShell::view_sharing(std::string_view process) const {
  // An empty process name shares with no window.
  if (process.empty()) return nullptr;
  for (const auto& [label, window] : windows_) {
    // The first match found wins; windows whose view is not built yet are skipped.
    if (window->definition().web_process == process && window->web_view() != nullptr)
      return window->web_view();
  }
  return nullptr;
}

bool WebShell::popup_holds_input() {
  // A web view's popup (a `<select>` list, a context menu) grabs the seat while it is open.
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  if (seat == nullptr) return false;
  // A grab on either the pointer or the keyboard counts.
  for (GdkDevice* device : {gdk_seat_get_pointer(seat), gdk_seat_get_keyboard(seat)}) {
    if (device != nullptr && gdk_display_device_is_grabbed(display, device)) return true;
  }
  return false;
}

void WebShell::set_menu_handler(shell::MenuEventHandler handler) { menu_ = std::move(handler); }

std::string WebShell::engine_user_agent() {
  // A fresh WebKitSettings gives the engine's default user agent, not that of any one view.
  auto agent = runtime::call_on_ui(ui_, [] {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    const gchar* text = webkit_settings_get_user_agent(settings.get());
    return std::string(text != nullptr ? text : "");
  });
  return agent ? *agent : std::string();
}

void WebShell::on_bridge_message(WebWindow& window, const std::string& message,
                                 WebKitScriptMessageReply* reply, JSCContext* context) {
  // Shared, so the responder and any task it posts can each keep the reply alive until it is sent.
  auto answer = std::make_shared<BridgeReply>(reply, context);
  // parse_bridge_message checks the token the world script sent against this window's; a failure
  // is answered with its error text.
  auto call = shell::parse_bridge_message(message, window.token());
  if (!call) {
    answer->send(shell::reply_error(call.error()));
    return;
  }
  const std::string label = window.label();
  const std::string& url = window.committed_url();
  // Admission sees this window's label and its committed URL, not anything the page says about
  // itself.
  if (auto admitted = access_.admit(call->command, shell::Caller{label, label, url}); !admitted) {
    answer->send(shell::reply_error(admitted.error()));
    return;
  }
  // Listen, unlisten and drag are handled here and never reach invoke_, though each must still
  // pass admission above.
  if (call->command == kListenCommand) {
    auto event = string_arg(call->args, "event");
    auto handler = integer_arg(call->args, "handler");
    if (!event || !handler) {
      answer->send(
          shell::reply_error("The arguments of plugin:event|listen name no event and handler."));
      return;
    }
    // The page-chosen handler id is stored and also returned; the page script later unlistens with
    // the same id.
    window.subscribe(*event, *handler);
    answer->send(shell::reply_value(*handler));
    return;
  }
  if (call->command == kUnlistenCommand) {
    auto handler = integer_arg(call->args, "eventId");
    if (!handler) {
      answer->send(shell::reply_error("The arguments of plugin:event|unlisten name no eventId."));
      return;
    }
    window.unsubscribe(*handler);
    answer->send(shell::reply_value(nullptr));
    return;
  }
  if (call->command == kStartDraggingCommand) {
    window.begin_move_drag();
    answer->send(shell::reply_value(nullptr));
    return;
  }
  // With no invoke handler, every other command is refused with refusal_text.
  if (!invoke_) {
    answer->send(shell::reply_error(shell::refusal_text(call->command)));
    return;
  }
  runtime::UiThread* ui = &ui_;
  // The responder may be called on any thread: on the UI thread it answers at once, and elsewhere
  // it posts the text there, since BridgeReply::send runs on the UI thread.
  shell::Responder responder([ui, answer](shell::CommandReply result) {
    std::string text = result ? shell::reply_value(*result) : shell::reply_error(result.error());
    if (ui->is_ui_thread()) {
      answer->send(text);
    } else {
      ui->post([answer, text = std::move(text)] { answer->send(text); });
    }
  });
  // call's args and the responder are moved into the invocation.
  invoke_(
      shell::Invocation{label, url, call->command, std::move(call->args), std::move(responder)});
}

std::expected<void, std::string> WebShell::emit_all(std::string_view event,
                                                    const nlohmann::ordered_json& payload) {
  std::string name(event);
  // The message is built once, on the caller's thread; only the delivery moves to the UI thread.
  std::string message = shell::event_message(event, payload);
  if (ui_.is_ui_thread()) {
    emit_on_ui(name, message);
  } else {
    ui_.post([this, name = std::move(name), message = std::move(message)] {
      emit_on_ui(name, message);
    });
  }
  // This always returns success, and a posted delivery happens later without reporting its
  // outcome.
  return {};
}

void WebShell::emit_on_ui(const std::string& event, const std::string& message) {
  // Only windows subscribed to this event get the message; for the others it is skipped.
  for (const auto& [label, window] : windows_) {
    if (window->subscribed(event)) window->deliver_event(event, message);
  }
}

}  // namespace kelpa::platform::linux_desktop
