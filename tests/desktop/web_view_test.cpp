// Real web views under Xvfb: compiled-in pages from kelpa-app://localhost/ with the content
// security policy, the command bridge with its admission, events, and the popover's refusals.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assets/test_pages.hpp"
#include "platform/linux/glib/glib_ui_thread.hpp"
#include "platform/linux/gtk/display.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/linux/shell/web_shell.hpp"
#include "shell/access_control.hpp"
#include "shell/remote_capability.hpp"
#include "support/local_server.hpp"
#include "support/temp_folder.hpp"
#include "support/time_scale.hpp"
#include "support/x_windows.hpp"

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kelpa::platform::linux_desktop {
namespace {

using nlohmann::json;

// The policy of the compiled-in pages, plus frames from the test's own server so that a page
// can embed one.
std::string test_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src "
         "'self'; "
         "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'; frame-src http://127.0.0.1:*";
}

// Pages of another origin, on 127.0.0.1.
class OtherOrigin {
 public:
  OtherOrigin() {
    server_.Get("/top", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><script>
        window.results = { hasBridge: !!window.__KELPA_IPC__ };
        window.tryInvoke = (command, args) => window.__KELPA_IPC__.invoke(command, args).then(
          (value) => { window.results.tried = { ok: true, value }; },
          (error) => { window.results.tried = { ok: false, error }; });
        window.tryInvoke('snapshot', {});
      </script>)",
                      "text/html");
    });
    // One click opens five windows; one more opens at load, with no click at all.
    server_.Get("/opener", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><body style="margin:0">
        <button style="position:fixed;inset:0;width:100%;height:100%" onclick="
          window.results.clicks++;
          for (let i = 0; i < 5; i++) window.open('/top?' + i);">open</button><script>
        window.results = { clicks: 0 };
        window.open('/top?unasked');
      </script>)",
                      "text/html");
    });
    server_.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><script>
        const report = {
          hasBridge: typeof window.__KELPA_IPC__ !== 'undefined',
          hasHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelpa),
        };
        try {
          parent.document.dispatchEvent(new CustomEvent('kelpa-ipc-call',
            { detail: JSON.stringify({ id: 999, command: 'snapshot', args: {} }) }));
          report.reachedParent = true;
        } catch (e) { report.reachedParent = false; }
        parent.postMessage(report, '*');
      </script>)",
                      "text/html");
    });
    // A bar whose one button has a tooltip; unfolded, a panel with a tooltip of its own.
    server_.Get("/fold", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><body style="margin:0">
        <button title="Expand" style="position:fixed;top:0;left:0;width:100%;height:48px"></button>
        <script>window.unfold = () => { document.body.innerHTML =
          '<div title="The clock" style="position:fixed;inset:0"></div>'; return true; };</script>)",
                      "text/html");
    });
    server_.Get("/field", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><input id=\"field\" autofocus>", "text/html");
    });
    server_.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "kelpa_session=signed-in; Max-Age=86400; Path=/; HttpOnly");
      res.set_content("<!doctype html><p>signed in</p>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    EXPECT_TRUE(kelpa::testing::start_serving(server_, thread_));
  }
  ~OtherOrigin() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct Call {
  std::string window;
  std::string url;
  std::string command;
  json args;
};

// One web context for the whole program, as in the real one.
struct Desktop {
  Desktop() {
    int argc = 0;
    char** argv = nullptr;
    EXPECT_TRUE(init_display(argc, argv));
    ui = std::make_unique<GlibUiThread>();
    access = std::make_unique<shell::AccessControl>(*shell::AccessControl::compiled_in());
    std::vector<std::string> origins{other.origin()};
    EXPECT_TRUE(access->add_capability(shell::remote_capability(origins)));
    shell = std::make_unique<WebShell>(*ui, AppSchemeFiles{assets::test_pages(), test_policy()},
                                       *access);
    shell->set_invoke_handler([this](shell::Invocation call) {
      calls.push_back({call.window_label, call.page_url, call.command, call.args});
      if (call.command == "snapshot") {
        nlohmann::ordered_json snapshot = {{"phase", "ready"}, {"server", "https://kelpa.work"}};
        call.responder.resolve(snapshot);
      } else if (call.command == "search") {
        // Let go without an answer, as a search that gave up is.
      } else {
        // Answered from a worker thread, as asynchronous commands are.
        std::thread([responder = call.responder]() mutable {
          responder.reject("busy elsewhere");
        }).detach();
      }
    });
  }
  OtherOrigin other;
  std::unique_ptr<GlibUiThread> ui;
  std::unique_ptr<shell::AccessControl> access;
  std::unique_ptr<WebShell> shell;
  std::vector<Call> calls;
};

Desktop& desktop() {
  static Desktop* d = new Desktop();  // lives until the process ends, like the program's
  return *d;
}

class WebViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& label : desktop().shell->labels()) {
      if (auto w = desktop().shell->get(label)) (void)w->close();
    }
    testing::serve_until([] { return desktop().shell->labels().empty(); }, 2000);
    desktop().calls.clear();
  }

  std::shared_ptr<WebWindow> open(const std::string& label, const std::string& url, bool popover) {
    shell::WindowDefinition definition;
    definition.label = label;
    definition.url = url;
    definition.inner_size = shell::LogicalSize{340, 560};
    if (popover) {
      definition.hooks = app_pages_only_hooks();
      definition.drag_drop = false;
      definition.decorations = false;
      definition.always_on_top = true;
    }
    auto made = desktop().shell->create(definition);
    EXPECT_TRUE(made.has_value()) << made.error();
    return std::dynamic_pointer_cast<WebWindow>(*made);
  }

  struct ScriptResult {
    bool done = false;
    std::string text;
  };

  // Keeps a finished script's string result (anything else leaves the text empty).
  static void keep_result(JSCValue* value, ScriptResult& result) {
    if (value != nullptr && jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      result.text = s;
      g_free(s);
    }
    if (value != nullptr) g_object_unref(value);
    result.done = true;
  }

  // The page's window.results (or the expression given), as JSON.
  static json read(WebWindow& window, const std::string& expression = "window.results") {
    ScriptResult out;
    std::string script = "JSON.stringify(" + expression + " ?? null)";
    webkit_web_view_evaluate_javascript(
        window.web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          keep_result(value, *static_cast<ScriptResult*>(data));
        },
        &out);
    testing::serve_until([&] { return out.done; }, 5000);
    return json::parse(out.text, nullptr, false);
  }

  // Serves the main loop until `expression` (page world) is truthy.
  static bool wait_for(WebWindow& window, const std::string& expression) {
    const testing::Polling polling{
        .limit = std::chrono::seconds(10), .pause = std::chrono::milliseconds(0), .pump = [] {
          testing::serve_during(std::chrono::milliseconds(25));
        }};
    return testing::eventually([&] { return read(window, "!!(" + expression + ")") == json(true); },
                               polling);
  }

  // Posts a raw message from the bridge's own world and returns the native reply text.
  static std::string post_from_bridge_world(WebWindow& window, const std::string& message) {
    ScriptResult out;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
    webkit_web_view_call_async_javascript_function(
        window.web_view(), "return await window.webkit.messageHandlers.kelpa.postMessage(message);",
        -1, g_variant_builder_end(&args), "kelpa-bridge", nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, nullptr);
          keep_result(value, *static_cast<ScriptResult*>(data));
        },
        &out);
    testing::serve_until([&] { return out.done; }, 5000);
    return out.text;
  }
};

TEST_F(WebViewTest, LocalPageRunsItsModuleCallsSnapshotAndReceivesPublishedState) {
  auto popover = open("popover", "kelpa-app://localhost/index.html?from=test#top", true);
  ASSERT_TRUE(
      wait_for(*popover, "window.results && window.results.snapshot && window.results.listening"));

  json results = read(*popover);
  EXPECT_EQ(results["snapshot"], json({{"phase", "ready"}, {"server", "https://kelpa.work"}}));
  // Style sheets come with their own type, which the engine checks strictly.
  EXPECT_EQ(read(*popover, "getComputedStyle(document.querySelector('p')).color"),
            json("rgb(1, 2, 3)"));
  // The policy header came with the page: the inline script never ran.
  EXPECT_EQ(read(*popover, "window.inlineRan"), json(nullptr));
  ASSERT_EQ(desktop().calls.size(), 1u);
  EXPECT_EQ(desktop().calls[0].window, "popover");
  EXPECT_EQ(desktop().calls[0].url, "kelpa-app://localhost/index.html?from=test#top");

  nlohmann::ordered_json state = {{"phase", "ready"}, {"view", {{"running", nullptr}}}};
  std::jthread([&] { ASSERT_TRUE(desktop().shell->emit_all("timer://state", state)); }).join();
  ASSERT_TRUE(wait_for(*popover, "window.results.events.length === 1"));
  EXPECT_EQ(read(*popover, "window.results.events[0]"), json::parse(state.dump()));
  // Events nobody listens for go nowhere.
  ASSERT_TRUE(desktop().shell->emit_all("timer://other", state));

  // A new document starts without subscriptions.
  ASSERT_TRUE(popover->subscribed("timer://state"));
  ASSERT_TRUE(popover->reload());
  ASSERT_TRUE(testing::serve_until([&] { return !popover->subscribed("timer://state"); }, 5000));
}

// A hidden page is not woken for each state: it gets the latest one when its window is shown.
TEST_F(WebViewTest, AHiddenWindowGetsTheLatestStateWhenShown) {
  shell::WindowDefinition definition;
  definition.label = "popover";
  definition.url = "kelpa-app://localhost/index.html";
  definition.inner_size = shell::LogicalSize{340, 560};
  definition.hooks = app_pages_only_hooks();
  definition.visible = false;
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto popover = std::dynamic_pointer_cast<WebWindow>(*made);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.listening"));

  for (int i = 1; i <= 3; ++i) {
    nlohmann::ordered_json state = {{"phase", "ready"}, {"count", i}};
    ASSERT_TRUE(desktop().shell->emit_all("timer://state", state));
  }
  testing::serve_until([] { return false; }, 300);
  EXPECT_EQ(read(*popover, "window.results.events.length"), json(0));

  ASSERT_TRUE(popover->show());
  ASSERT_TRUE(wait_for(*popover, "window.results.events.length > 0"));
  testing::serve_until([] { return false; }, 300);
  EXPECT_EQ(read(*popover, "window.results.events"),
            json::array({{{"phase", "ready"}, {"count", 3}}}));

  // Shown, each state arrives as it is sent.
  ASSERT_TRUE(desktop().shell->emit_all("timer://state", nlohmann::ordered_json{{"count", 4}}));
  ASSERT_TRUE(wait_for(*popover, "window.results.events.length === 2"));
}

TEST_F(WebViewTest, BadCallsAreRefusedWithAClearError) {
  auto popover = open("popover", "kelpa-app://localhost/index.html", true);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.snapshot"));
  struct Case {
    const char* call;
    std::string error;
  };
  const Case cases[] = {
      {"tryInvoke('no_such_command', {})", "Command no_such_command not allowed by ACL"},
      {"tryInvoke('Snapshot', {})", "Command Snapshot not allowed by ACL"},
      {"tryInvoke('plugin:event|listen', {event: 7})",
       "The arguments of plugin:event|listen name no event and handler."},
      {"tryInvoke('stop', {})", "busy elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    read(*popover, c.call);
    ASSERT_TRUE(wait_for(*popover, "window.results.tried"));
    EXPECT_EQ(read(*popover, "window.results.tried"), json({{"ok", false}, {"error", c.error}}));
  }

  struct Raw {
    std::string message;
    std::string error;
  };
  const Raw raws[] = {
      {"not json", "The bridge message isn't JSON."},
      {"[1,2]", "The bridge message isn't a JSON object."},
      {R"({"token":"guessed","command":"snapshot"})",
       "The bridge message doesn't come from this page's bridge."},
      {R"({"command":"snapshot"})", "The bridge message doesn't come from this page's bridge."},
      {R"({"token":")" + popover->token() + R"(","command":42})",
       "The bridge message names no command."},
  };
  for (const auto& r : raws) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(json::parse(post_from_bridge_world(*popover, r.message), nullptr, false),
              json({{"ok", false}, {"error", r.error}}));
  }
  // Only the first snapshot and the "stop" reached the dispatcher.
  ASSERT_EQ(desktop().calls.size(), 2u);
  EXPECT_EQ(desktop().calls[1].command, "stop");

  // Arguments that are not an object are no refusal: they reach the dispatcher as sent, which
  // reads them as if every key were missing.
  desktop().calls.clear();
  for (const char* args : {"5", "[1]", "null"}) {
    SCOPED_TRACE(args);
    read(*popover, std::string("tryInvoke('snapshot', ") + args + ")");
    ASSERT_TRUE(wait_for(*popover, "window.results.tried"));
    EXPECT_EQ(read(*popover, "window.results.tried.ok"), json(true));
    ASSERT_FALSE(desktop().calls.empty());
    EXPECT_EQ(desktop().calls.back().args, json::parse(args));
  }
}

// The page's promise of a call the program let go never settles: no stand-in answer, no error.
TEST_F(WebViewTest, ACallLetGoUnansweredNeverSettles) {
  auto popover = open("popover", "kelpa-app://localhost/index.html", true);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.snapshot"));
  // Replies come back in order: once the later snapshot is answered, the search was let go.
  read(*popover,
       "tryInvoke('search', {query: 'kelp'}), window.__KELPA_IPC__.invoke('snapshot', {})"
       ".then(() => { window.results.after = true; })");
  ASSERT_TRUE(wait_for(*popover, "window.results.after"));
  EXPECT_EQ(read(*popover, "window.results.tried"), json(nullptr));
  ASSERT_GE(desktop().calls.size(), 2u);
  EXPECT_EQ(desktop().calls[desktop().calls.size() - 2].command, "search");
}

TEST_F(WebViewTest, PagesOfOtherOriginsReachNoCommand) {
  const std::string origin = desktop().other.origin();
  // A top-level page in a window that no capability names for its origin: not even the bridge.
  auto stray = open("popout-1", origin + "/top", false);
  ASSERT_TRUE(wait_for(*stray, "window.results"));
  EXPECT_EQ(read(*stray, "window.results.hasBridge"), json(false));

  // The same origin in "main" reaches its remote commands only.
  auto main = open("main", origin + "/top", false);
  ASSERT_TRUE(wait_for(*main, "window.results"));
  EXPECT_EQ(read(*main, "window.results.hasBridge"), json(true));
  ASSERT_TRUE(wait_for(*main, "window.results && window.results.tried"));
  EXPECT_EQ(read(*main, "window.results.tried"),
            json({{"ok", false}, {"error", "Command snapshot not allowed by ACL"}}));
  read(*main, "window.results.tried = undefined, tryInvoke('timer_changed', {})");
  ASSERT_TRUE(wait_for(*main, "window.results.tried"));
  ASSERT_EQ(desktop().calls.size(), 1u);
  EXPECT_EQ(desktop().calls[0].command, "timer_changed");
  EXPECT_EQ(desktop().calls[0].window, "main");

  // A frame of another origin inside a compiled-in page has no bridge and can't reach the page's.
  // (Without the popover's own-pages rule, which would refuse the frame before it loads.)
  auto popover =
      open("popover", "kelpa-app://localhost/frame.html?frame=" + origin + "/frame", false);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.frameReports.length === 1"));
  EXPECT_EQ(read(*popover, "window.results.frameReports[0]"),
            json({{"hasBridge", false}, {"hasHandler", false}, {"reachedParent", false}}));
  EXPECT_EQ(desktop().calls.size(), 1u);
}

// The main window and the quick bar share one web process, each view with a bridge of its own;
// the popover's process is its own.
TEST_F(WebViewTest, ServicePagesShareOneWebProcessEachWithItsOwnBridge) {
  auto popover = open("popover", "kelpa-app://localhost/index.html", true);
  std::vector<std::shared_ptr<WebWindow>> service;
  for (const char* label : {"main", "quickbar"}) {
    shell::WindowDefinition definition;
    definition.label = label;
    definition.url = desktop().other.origin() + "/top";
    definition.inner_size = shell::LogicalSize{340, 560};
    definition.web_process = "service-pages";
    auto made = desktop().shell->create(definition);
    ASSERT_TRUE(made.has_value()) << made.error();
    service.push_back(std::dynamic_pointer_cast<WebWindow>(*made));
  }
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.snapshot"));
  for (const auto& window : service) {
    SCOPED_TRACE(window->label());
    ASSERT_TRUE(wait_for(*window, "window.results && window.results.tried"));
    read(*window, "window.results.tried = undefined, tryInvoke('timer_changed', {})");
    ASSERT_TRUE(wait_for(*window, "window.results.tried"));
    ASSERT_FALSE(desktop().calls.empty());
    EXPECT_EQ(desktop().calls.back().window, window->label());
  }
  // One page's token is no good in the other's bridge.
  EXPECT_NE(service[0]->token(), service[1]->token());
  EXPECT_EQ(
      json::parse(
          post_from_bridge_world(*service[1], R"({"token":")" + service[0]->token() +
                                                  R"(","command":"timer_changed","args":{}})"),
          nullptr, false),
      json({{"ok", false}, {"error", "The bridge message doesn't come from this page's bridge."}}));

  // Ending the main window's process ends the quick bar's page with it, and not the popover's.
  auto on_ended = +[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back("ended");
  };
  std::vector<std::vector<std::string>> ends(3);
  const std::vector<WebWindow*> all{popover.get(), service[0].get(), service[1].get()};
  for (std::size_t i = 0; i < all.size(); ++i)
    g_signal_connect(all[i]->web_view(), "web-process-terminated", G_CALLBACK(on_ended), &ends[i]);
  webkit_web_view_terminate_web_process(service[0]->web_view());
  testing::serve_until([&] { return !ends[1].empty() && !ends[2].empty(); }, 5000);
  testing::serve_until([] { return false; }, 300);  // time for a wrong end to show
  for (std::size_t i = 0; i < all.size(); ++i)
    g_signal_handlers_disconnect_by_data(all[i]->web_view(), &ends[i]);
  EXPECT_TRUE(ends[0].empty());
  EXPECT_EQ(ends[1].size(), 1u);
  EXPECT_EQ(ends[2].size(), 1u);
}

// The program allows one popout per user gesture: every request a click brings carries that
// click's number, a later click a greater one, and a request no click brought carries none.
TEST_F(WebViewTest, NewWindowRequestsCarryTheClickThatMadeThem) {
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> asked;
  shell::WindowDefinition definition;
  definition.label = "main";
  definition.title = "Opener page";
  definition.url = desktop().other.origin() + "/opener";
  definition.inner_size = shell::LogicalSize{340, 560};
  definition.hooks.on_new_window = [&](const std::string& url,
                                       const shell::PopoutFeatures& features) {
    asked.emplace_back(url, features.gesture);
    return shell::NewWindowAnswer::deny();
  };
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto window = std::dynamic_pointer_cast<WebWindow>(*made);
  ASSERT_TRUE(wait_for(*window, "window.results"));
  std::string id;
  testing::serve_until([&] {
    const auto ids = desktop_tests::windows_named("^Opener page$");
    if (!ids.empty()) id = ids.front();
    return !id.empty();
  });
  ASSERT_FALSE(id.empty());
  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    const std::size_t before = asked.size();
    ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " 170 280 click 1").c_str()), 0);
    ASSERT_TRUE(wait_for(*window, "window.results.clicks >= " + std::to_string(click)));
    testing::serve_until([&] { return asked.size() > before; }, 5000);
    ASSERT_GT(asked.size(), before);
    for (std::size_t i = before; i < asked.size(); ++i) {
      ASSERT_TRUE(asked[i].second.has_value()) << asked[i].first;
      EXPECT_EQ(asked[i].second, asked[before].second);
      if (before > 0 && asked[before - 1].second) {
        EXPECT_GT(*asked[i].second, *asked[before - 1].second);
      }
    }
  }
  for (const auto& [url, gesture] : asked) {
    if (url.ends_with("?unasked")) {
      EXPECT_EQ(gesture, std::nullopt);
    }
  }
}

TEST_F(WebViewTest, PopoverStaysOnItsOwnPages) {
  auto popover = open("popover", "kelpa-app://localhost/index.html", true);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.snapshot"));
  const std::string away = desktop().other.origin() + "/top";
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"navigation", "location.href = '" + away + "'"},
      {"new window", "window.open('" + away + "')"},
      {"link with a target",
       "(() => { const a = document.createElement('a'); a.href = '" + away +
           "'; a.target = '_blank'; document.body.appendChild(a); a.click(); })()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    read(*popover, c.script);
    testing::serve_during(std::chrono::milliseconds(500));
    EXPECT_EQ(read(*popover, "location.href"), json("kelpa-app://localhost/index.html"));
    EXPECT_EQ(desktop().shell->labels(), std::vector<std::string>{"popover"});
  }
  // A dropped link would be a navigation too, but the view takes no drops at all.
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(popover->web_view())), nullptr);
  // Its own pages still load.
  read(*popover, "location.href = 'kelpa-app://localhost/frame.html'");
  ASSERT_TRUE(testing::serve_until(
      [&] { return popover->committed_url() == "kelpa-app://localhost/frame.html"; }, 5000));
}

// A window a page opens takes the size and the position the page asked for, each on its own.
TEST_F(WebViewTest, NewWindowsTakeTheSizeAndPositionThePageAskedFor) {
  std::shared_ptr<WebWindow> opened;
  int made = 0;
  shell::WindowDefinition definition;
  definition.label = "popover";
  definition.url = "kelpa-app://localhost/index.html";
  definition.hooks.on_new_window = [&](const std::string&, const shell::PopoutFeatures& f) {
    shell::WindowDefinition popout;
    popout.label = "popout-" + std::to_string(++made);
    popout.url = "about:blank";
    popout.opener = f.opener;
    auto built = desktop().shell->create(popout);
    EXPECT_TRUE(built.has_value()) << built.error();
    if (!built) return shell::NewWindowAnswer::deny();
    opened = std::dynamic_pointer_cast<WebWindow>(*built);
    return shell::NewWindowAnswer::create(*built);
  };
  auto created = desktop().shell->create(definition);
  ASSERT_TRUE(created.has_value()) << created.error();
  auto window = std::dynamic_pointer_cast<WebWindow>(*created);
  ASSERT_TRUE(wait_for(*window, "window.results && window.results.snapshot"));
  struct Case {
    const char* features;
    std::optional<shell::PhysicalSize> size;
    std::optional<shell::PhysicalPosition> position;
  };
  const Case cases[] = {
      {"width=400,height=300", shell::PhysicalSize{400, 300}, std::nullopt},
      {"left=50,top=60", std::nullopt, shell::PhysicalPosition{50, 60}},
      {"left=70,top=80,width=420,height=320", shell::PhysicalSize{420, 320},
       shell::PhysicalPosition{70, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    opened.reset();
    read(*window, std::string("window.open('kelpa-app://localhost/frame.html', '_blank', '") +
                      c.features + "')");
    ASSERT_TRUE(testing::serve_until([&] { return opened != nullptr; }, 5000));
    if (c.size) {
      EXPECT_TRUE(testing::serve_until([&] { return opened->inner_size() == *c.size; }, 5000))
          << opened->inner_size()->width << "x" << opened->inner_size()->height;
    }
    if (c.position) {
      EXPECT_TRUE(
          testing::serve_until([&] { return opened->outer_position() == *c.position; }, 5000))
          << opened->outer_position()->x << "," << opened->outer_position()->y;
    }
    (void)opened->close();
  }
}

TEST_F(WebViewTest, UnknownFilesAndHostsAreNotServed) {
  auto popover = open("popover", "kelpa-app://localhost/index.html", true);
  ASSERT_TRUE(wait_for(*popover, "window.results && window.results.snapshot"));
  // Fetching is off by policy (connect-src 'none'), so the check loads scripts instead.
  read(*popover, R"((() => {
    window.loads = {};
    for (const src of ['/bridge_page.js?x=1#y', '/missing.js', 'kelpa-app://other/bridge_page.js']) {
      const s = document.createElement('script');
      s.type = 'module';
      s.src = src;
      s.onload = () => { window.loads[src] = 'loaded'; };
      s.onerror = () => { window.loads[src] = 'failed'; };
      document.head.appendChild(s);
    }
  })())");
  ASSERT_TRUE(wait_for(*popover, "Object.keys(window.loads).length === 3"));
  EXPECT_EQ(read(*popover, "window.loads"), json({{"/bridge_page.js?x=1#y", "loaded"},
                                                  {"/missing.js", "failed"},
                                                  {"kelpa-app://other/bridge_page.js", "failed"}}));
}

// What a site stores (a sign-in cookie here) outlasts the run, in folders of the user's alone.
TEST_F(WebViewTest, ASitesCookiesAreKeptInTheUsersOwnWebDataFolder) {
  kelpa::testing::TempFolder temp;
  const std::filesystem::path data = temp.path() / "data/web";
  // As an earlier build left it; the cache folder is new.
  std::filesystem::create_directories(data);
  std::filesystem::permissions(
      data, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  WebShell kept(*desktop().ui, AppSchemeFiles{assets::test_pages(), test_policy()},
                *desktop().access, WebDataFolders{data, temp.path() / "cache/web"});
  shell::WindowDefinition definition;
  definition.label = "main";
  definition.url = desktop().other.origin() + "/cookie";
  definition.inner_size = shell::LogicalSize{340, 560};
  auto made = kept.create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(testing::serve_until(
      [&] {
        return kelpa::testing::read_file(data / "cookies.sqlite").find("kelpa_session") !=
               std::string::npos;
      },
      std::chrono::seconds(10)));
  for (const auto& folder : {data, temp.path() / "cache/web"}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << folder;
  }
  (void)(*made)->close();  // Waited for below.
  testing::serve_until([&] { return kept.labels().empty(); }, 2000);
}

// Keys that come in one go with the window's focus, as a busy desktop hands over its backlog
// (the focus change and the keys queued before the program's next turn), reach the page whole.
TEST_F(WebViewTest, KeysThatComeWithTheFocusReachThePage) {
  shell::WindowDefinition definition;
  definition.label = "quickbar";
  definition.url = desktop().other.origin() + "/field";
  definition.inner_size = shell::LogicalSize{340, 72};
  definition.visible = false;  // built hidden, first shown by the user
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto window = std::dynamic_pointer_cast<WebWindow>(*made);
  // Loaded hidden, the page has not yet rendered, and so not yet focused its field.
  ASSERT_TRUE(
      wait_for(*window, "location.pathname === '/field' && document.readyState === 'complete'"));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  GdkDevice* keyboard =
      gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  auto put_focus = [&](bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gdk));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in ? TRUE : FALSE;
    gdk_event_set_device(event, keyboard);
    gdk_event_put(event);
    gdk_event_free(event);
  };
  guint32 time = 1000;
  auto put_key = [&](GdkEventType type, guint keyval) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.time = ++time;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0)
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, keyboard);
    gdk_event_put(event);
    gdk_event_free(event);
  };

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    if (round > 0) {
      put_focus(false);
      ASSERT_TRUE(window->hide());
      ASSERT_TRUE(wait_for(*window, "!document.hasFocus() && document.hidden"));
      ASSERT_TRUE(wait_for(*window, "(document.getElementById('field').value = '') === ''"));
    }
    ASSERT_TRUE(window->show());
    put_focus(true);
    for (guint keyval : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c}) {
      put_key(GDK_KEY_PRESS, keyval);
      put_key(GDK_KEY_RELEASE, keyval);
    }
    EXPECT_TRUE(wait_for(*window, "document.getElementById('field').value === 'abc'"))
        << "the field has " << read(*window, "document.getElementById('field').value");
  }
}

// A window manager of the test's own takes each newly shown window in as reparenting ones do:
// the window passes by the screen's corner (its frame's first place) on its way to where the
// program asked. None of that is anyone's move, nor a later move with nothing held; a move while
// a button is held is the user's.
TEST_F(WebViewTest, MovesAreToldOnlyWhileTheUserMovesTheWindow) {
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  const Window root = DefaultRootWindow(manager);
  XSelectInput(manager, root, SubstructureRedirectMask);
  XSync(manager, False);

  std::vector<shell::PhysicalPosition> moves;
  shell::WindowDefinition definition;
  definition.label = "placed";
  definition.url = "about:blank";
  definition.inner_size = shell::LogicalSize{340, 48};
  definition.visible = false;
  definition.decorations = false;
  definition.on_event = [&](shell::Window&, const shell::WindowEvent& event) {
    if (const auto* moved = std::get_if<shell::window_event::Moved>(&event))
      moves.push_back(moved->position);
    return shell::CloseDecision::allow;
  };
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto window = std::dynamic_pointer_cast<WebWindow>(*made);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));

  // Everything the manager did has reached the program, and the program has handled it.
  auto settle = [&] {
    XSync(manager, False);
    gdk_display_sync(gdk_display_get_default());
    testing::serve_during(std::chrono::milliseconds(50));
  };
  // Shows the window at `at` and takes it in: what the program asks for is done, then the
  // window is put in the corner, moved back where it was asked to be, and mapped.
  auto show_at = [&](shell::PhysicalPosition at) {
    ASSERT_TRUE(window->set_position(at));
    ASSERT_TRUE(window->show());
    bool mapped = false;
    // Takes in what the manager was asked since; true once the window is mapped.
    auto take_in = [&] {
      while (!mapped && XPending(manager) > 0) {
        XEvent event;
        XNextEvent(manager, &event);
        if (event.type == ConfigureRequest && event.xconfigurerequest.window == xid) {
          const XConfigureRequestEvent& asked = event.xconfigurerequest;
          XWindowChanges changes{};
          changes.x = asked.x;
          changes.y = asked.y;
          changes.width = asked.width;
          changes.height = asked.height;
          XConfigureWindow(
              manager, xid,
              static_cast<unsigned>(asked.value_mask) & (CWX | CWY | CWWidth | CWHeight), &changes);
          settle();
        } else if (event.type == MapRequest && event.xmaprequest.window == xid) {
          XMoveWindow(manager, xid, 0, 0);
          settle();
          XMoveWindow(manager, xid, at.x, at.y);
          XMapWindow(manager, xid);
          mapped = true;
        }
      }
      return mapped;
    };
    testing::serve_until(take_in, std::chrono::seconds(5));
    ASSERT_TRUE(mapped);
    settle();
    ASSERT_TRUE(testing::serve_until([&] { return gtk_widget_get_mapped(toplevel) != 0; }, 5000));
    settle();
  };

  show_at({600, 400});
  EXPECT_EQ(moves, std::vector<shell::PhysicalPosition>{}) << "the manager's taking it in";
  // Moved on screen with a button held (a drag): that is told; with nothing held, not.
  ASSERT_EQ(std::system("xdotool mousemove 1270 1010 mousedown 1"), 0);
  XMoveWindow(manager, xid, 100, 120);
  settle();
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  EXPECT_EQ(moves, (std::vector<shell::PhysicalPosition>{{100, 120}}));
  XMoveWindow(manager, xid, 150, 160);
  settle();
  EXPECT_EQ(moves.back(), (shell::PhysicalPosition{100, 120}));

  // Hidden and shown again elsewhere, it is taken in anew.
  moves.clear();
  ASSERT_TRUE(window->hide());
  settle();
  show_at({300, 200});
  EXPECT_EQ(moves, std::vector<shell::PhysicalPosition>{});
  XCloseDisplay(manager);
}

// The text of the tooltip GTK shows now, "" when none shows.
std::string shown_tooltip() {
  std::string text;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (!gtk_widget_get_mapped(window) ||
        gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
      continue;
    std::vector<GtkWidget*> todo{window};
    while (!todo.empty()) {
      GtkWidget* widget = todo.back();
      todo.pop_back();
      if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget))
        text += gtk_label_get_text(GTK_LABEL(widget));
      if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next) todo.push_back(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    }
  }
  g_list_free(windows);
  return text;
}

// The popover unfolding from its mini bar under a pointer that stays still: the tooltip is that
// of what now lies under the pointer, not the mini bar's "Expand".
TEST_F(WebViewTest, AResizedWindowTellsItsPageWhereTheStillPointerIs) {
  shell::WindowDefinition definition;
  definition.label = "folded";
  definition.url = desktop().other.origin() + "/fold";
  definition.inner_size = shell::LogicalSize{340, 48};
  definition.decorations = false;
  definition.resizable = false;
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto window = std::dynamic_pointer_cast<WebWindow>(*made);
  ASSERT_TRUE(wait_for(*window, "window.unfold"));
  GtkWidget* view = GTK_WIDGET(window->web_view());
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_window_get_root_coords(gtk_widget_get_window(view), 300, 24, &x, &y);
  // Two real moves, so that GTK and the engine both see the pointer come over the button.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), x - 4, y - 4);
  testing::serve_during(std::chrono::milliseconds(100));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
  const std::chrono::milliseconds limit = std::chrono::seconds(10);
  ASSERT_TRUE(testing::serve_until([] { return shown_tooltip() == "Expand"; }, limit));

  EXPECT_EQ(read(*window, "window.unfold()"), json(true));
  ASSERT_TRUE(window->set_size(shell::LogicalSize{340, 560}));
  EXPECT_TRUE(testing::serve_until([] { return shown_tooltip() == "The clock"; }, limit))
      << "the tooltip shown: \"" << shown_tooltip() << '"';
}

// A hidden window given a new size keeps its old one until shown: what it will measure on
// screen is the new size, with nothing of the old one counted as a frame (the quick bar is
// placed by it before it shows).
TEST_F(WebViewTest, AHiddenWindowResizedMeasuresItsNewSize) {
  shell::WindowDefinition definition;
  definition.label = "resized";
  definition.url = "about:blank";
  definition.inner_size = shell::LogicalSize{680, 72};
  definition.visible = false;
  definition.decorations = false;
  definition.resizable = false;
  auto made = desktop().shell->create(definition);
  ASSERT_TRUE(made.has_value()) << made.error();
  auto window = *made;
  ASSERT_TRUE(window->set_size(shell::LogicalSize{624, 72}));
  EXPECT_EQ(window->outer_size(), (shell::PhysicalSize{624, 72}));
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
