#pragma once
// The built popover page in a real WebKitGTK window: served from the program's own scheme with
// its content security policy, with a fake bridge (popover_bridge.js) and the shared snapshot
// fixtures (frontend/tests/support/views.js) put in before any page script. Used by the desktop
// tests and by the front-end benchmark.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "assets/popover_pages.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/linux/shell/app_scheme.hpp"

namespace kelpa::desktop_tests {

namespace linux_desktop = platform::linux_desktop;

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Serves the default main context until `done` holds or `ms` milliseconds (stretched by the time
// scale) have passed.
template <class Done>
bool serve_for(Done done, int ms) {
  return testing::serve_until(done, ms);
}

// Serves the default main context for `ms` milliseconds.
inline void serve_ms(int ms) { testing::serve_during(std::chrono::milliseconds(ms)); }

// The policy the program sends with its pages.
inline std::string page_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

// One web context for the whole process, as in the program, serving the built pages.
inline WebKitWebContext* shared_context() {
  static auto* files = new linux_desktop::AppSchemeFiles{assets::popover_pages(), page_policy()};
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    linux_desktop::register_app_scheme(c, *files);
    return c;
  }();
  return context;
}

class PopoverPage {
 public:
  // `setup` is a script expression run before the page: it may use the fixtures and gives the
  // first snapshot. `html`, when given, is loaded in place of the popover page (same origin).
  PopoverPage(const std::string& setup, int width = 340, int height = 560,
              const std::string& html = "") {
    manager_ = webkit_user_content_manager_new();
    std::string fixtures = read_text_file(KELPA_VIEWS_JS);
    // The fixtures are a module; as a classic script its declarations become page globals.
    for (std::string::size_type at = 0; (at = fixtures.find("export ", at)) != std::string::npos;) {
      fixtures.erase(at, 7);
    }
    std::string script = fixtures + "\nwindow.__startAt = T0;\nwindow.__initialSnapshot = (" +
                         setup + ");\n" + read_text_file(KELPA_POPOVER_BRIDGE_JS);
    WebKitUserScript* user =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, user);
    webkit_user_script_unref(user);
    // The popover's own settings: its compiled-in page is drawn on the CPU.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_context(),
                                         "settings", settings, "user-content-manager", manager_,
                                         nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    std::string root =
        std::string(linux_desktop::kAppScheme) + "://" + linux_desktop::kAppHost + "/";
    if (html.empty()) {
      webkit_web_view_load_uri(view_, (root + "index.html").c_str());
    } else {
      webkit_web_view_load_html(view_, html.c_str(), root.c_str());
    }
  }
  ~PopoverPage() {
    gtk_widget_destroy(window_);
    g_object_unref(view_);
    g_object_unref(manager_);
    serve_ms(50);
  }
  PopoverPage(const PopoverPage&) = delete;
  PopoverPage& operator=(const PopoverPage&) = delete;

  WebKitWebView* view() { return view_; }
  // Hides or shows the window, as the program hides and shows the popover.
  void set_shown(bool shown) {
    if (shown)
      gtk_widget_show(window_);
    else
      gtk_widget_hide(window_);
  }

  // The JSON value of a page expression; null when it fails.
  nlohmann::json eval(const std::string& expression) {
    struct Out {
      bool done = false;
      std::string text;
    } out;
    std::string script = "JSON.stringify((() => { try { return (" + expression +
                         ") ?? null; } catch (e) { return { thrown: String(e) }; } })())";
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr && jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            o->text = s;
            g_free(s);
          }
          if (value != nullptr) g_object_unref(value);
          o->done = true;
        },
        &out);
    serve_for([&] { return out.done; }, 30000);
    return nlohmann::json::parse(out.text, nullptr, false);
  }

  // Serves the loop until the expression is truthy (at most `ms`, stretched by the time scale: a
  // loaded machine starts a web process slowly).
  bool wait_for(const std::string& expression, int ms = 60000) {
    const testing::Polling polling{.limit = std::chrono::milliseconds(ms),
                                   .pause = std::chrono::milliseconds(0),
                                   .pump = [] { serve_ms(20); }};
    return testing::eventually(
        [&] { return eval("!!(" + expression + ")") == nlohmann::json(true); }, polling);
  }

  // The drawn window as a PNG file.
  bool save_png(const std::string& path) {
    struct Out {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } out;
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          o->surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          o->done = true;
        },
        &out);
    serve_for([&] { return out.done; }, 10000);
    if (out.surface == nullptr) return false;
    bool ok = cairo_surface_write_to_png(out.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out.surface);
    return ok;
  }

 private:
  WebKitUserContentManager* manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace kelpa::desktop_tests
