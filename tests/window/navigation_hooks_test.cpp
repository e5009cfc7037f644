/*
 * Tests how each window decides whether a navigation may load and what happens to a refused one:
 * `on_navigation` answers for a window label, and a refused URL may go to the system browser, be
 * reopened in the main window, or be dropped. `on_new_window_request` is checked for popouts:
 * numbered labels, one per user gesture, and a cap on how many are open. A `TestApp` supplies
 * fakes for the opener, window registry, window operations, timer state and failure lines; the
 * tests read back what those fakes recorded. The sign-in, billing and offline cases set shared
 * timer state or the remembered page path first, then navigate.
 */
#include "window/navigation_hooks.hpp"

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/test_app/test_app.hpp"
#include "window/popouts.hpp"

namespace kelpa::window {
namespace {

using testing::WindowCall;

// Fixture shared by the navigation tests. Its helpers read calls the fakes recorded in `t` in the
// order they were made.
class NavigationHooks : public ::testing::Test {
 protected:
  // A window of this kind showing `page`.
  void show(const std::string& label, const std::string& page, bool visible = true) {
    // Registers a window under `label` so that window has a current address of its own. The
    // billing test relies on this address taking precedence over the remembered path.
    shell::WindowDefinition definition;
    definition.label = label;
    definition.url = page;
    definition.visible = visible;
    ASSERT_TRUE(t.window_registry.create(definition));
  }
  // Every call passes the same `page_path_`, so a page remembered by `remember_page_path` affects
  // all later navigations in the test.
  bool navigate(const std::string& label, const std::string& url) {
    return on_navigation(t.app, label, page_path_, url);
  }
  // Collects the URL argument of each `open_url` call, in call order. Tests compare it against an
  // exact list, so a duplicate open would fail them.
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (const auto& call : t.opener.calls("open_url")) urls.push_back(call.args.at(0));
    return urls;
  }
  // Only the `open_in_main_window` calls: pages refused in one window and handed to the main
  // window.
  std::vector<WindowCall> reopened() const {
    return t.window_operations.calls_of("open_in_main_window");
  }

  testing::TestApp t;
  // Starts empty; `BillingPagesMayLoadOutsidePages` fills it with remembered pages.
  CurrentPagePath page_path_;
};

// Builds the expected call record for a page reopened in the main window.
WindowCall reopen(const std::string& url) { return {"open_in_main_window", {{"url", url}}}; }

// These rules give the same answer in the main window, the quick bar and a popout. For example, a
// space in an outside URL is percent-encoded before the browser gets it ("a b" becomes "a%20b").
// Loopback and desktop sign-in URLs are refused silently when no sign-in is expected.
TEST_F(NavigationHooks, EveryWindowAppliesTheRules) {
  struct Case {
    std::string_view url;
    bool loads;
    std::vector<std::string> to_browser;
  };
  const Case cases[] = {
      {"about:blank", true, {}},
      {"data:text/html,x", true, {}},
      {"kelpa-app://localhost/offline.html?to=https%3A%2F%2Fkelpa.work", true, {}},
      {"kelpa-app://localhost/index.html", false, {}},
      {"tel:+4930123", false, {"tel:+4930123"}},
      {"https://example.org/a b", false, {"https://example.org/a%20b"}},
      {"http://127.0.0.1:4711/callback?code=1", false, {}},
      {"https://kelpa.work/auth/desktop?code=1", false, {}},
      {"javascript:alert(1)", false, {}},
      {"not a url", false, {}},
  };
  // Each label is checked against the whole table. This catches a rule that only one kind of
  // window applies.
  for (const char* label : {"main", "quickbar", "popout-1"}) {
    for (const Case& c : cases) {
      // Cleared per case, so `to_browser` is compared only with what this one navigation opened.
      t.opener.clear_calls();
      EXPECT_EQ(navigate(label, std::string(c.url)), c.loads) << label << " " << c.url;
      EXPECT_EQ(opened(), c.to_browser) << label << " " << c.url;
    }
  }
  // Nothing in the table reopens a page in the main window or touches any window, and no attempt
  // fails.
  EXPECT_TRUE(t.window_operations.calls().empty());
  EXPECT_TRUE(t.failure_lines().empty());
}

// In the main window, the quick page and a login that leads to it are refused and reopened; a
// login leading elsewhere loads. While `main_offline` is set, the service's own pages are also
// refused and reopened, but outside pages still go to the browser.
TEST_F(NavigationHooks, MainWindowKeepsTheQuickBarOutAndReprobesWhileOffline) {
  EXPECT_FALSE(navigate("main", "https://kelpa.work/quick?window=clear"));
  EXPECT_FALSE(navigate("main", "https://kelpa.work/login?next=/quick"));
  EXPECT_TRUE(navigate("main", "https://kelpa.work/login?next=/focus"));
  t.timer->main_offline.store(true);
  EXPECT_FALSE(navigate("main", "https://kelpa.work/meetings/3"));
  EXPECT_FALSE(navigate("main", "https://example.org/"));  // outside pages still go out
  EXPECT_EQ(reopened(), (std::vector<WindowCall>{reopen("https://kelpa.work/quick?window=clear"),
                                                 reopen("https://kelpa.work/login?next=/quick"),
                                                 reopen("https://kelpa.work/meetings/3")}));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/"});
  // The rewrite is the main window's: a popout may show "/quick".
  EXPECT_TRUE(navigate("popout-2", "https://kelpa.work/quick"));
}

// The quick bar keeps its own page, with a trailing slash or a different query. Any other service
// page hides the bar, marks it for reload, and reopens that page in the main window.
TEST_F(NavigationHooks, QuickBarHandsOtherPagesToTheMainWindow) {
  show("quickbar", "https://kelpa.work/quick?window=clear");
  EXPECT_TRUE(navigate("quickbar", "https://kelpa.work/quick/?x=1"));
  EXPECT_FALSE(t.timer->quick_bar_reload.load());

  EXPECT_FALSE(navigate("quickbar", "https://kelpa.work/meetings/3"));
  // `exchange` clears the flag. The hidden-bar check below then shows that the refusal set it
  // again.
  EXPECT_TRUE(t.timer->quick_bar_reload.exchange(false));
  EXPECT_FALSE(t.window_registry.window("quickbar")->is_visible().value());
  EXPECT_EQ(reopened(), std::vector<WindowCall>{reopen("https://kelpa.work/meetings/3")});

  // Hidden: refused, and the bar reloads its page next time, but nothing opens.
  EXPECT_FALSE(navigate("quickbar", "https://kelpa.work/focus"));
  EXPECT_TRUE(t.timer->quick_bar_reload.load());
  EXPECT_EQ(reopened().size(), 1u);
}

// A loopback callback loads only while `sign_in_redirect` holds it; query parameters do not stop a
// match. A desktop hand-off loads only with the exact `hand_off_code`, and that code is consumed
// by the first load that matches it.
TEST_F(NavigationHooks, SignInPagesPassOnlyWhileExpected) {
  const std::string callback = "http://127.0.0.1:4711/callback";
  t.timer->sign_in_redirect.set(app::SignInRedirect{1, callback});
  EXPECT_TRUE(navigate("main", callback + "?code=abc&state=s"));
  t.timer->sign_in_redirect.set(std::nullopt);
  EXPECT_FALSE(navigate("main", callback + "?code=abc&state=s"));

  t.timer->hand_off_code.set("c0de");
  EXPECT_FALSE(navigate("main", "https://kelpa.work/auth/desktop?code=other"));
  EXPECT_TRUE(navigate("main", "https://kelpa.work/auth/desktop?code=c0de&verifier=v"));
  EXPECT_EQ(t.timer->hand_off_code.copy(), std::nullopt);  // each code admits one navigation
  EXPECT_FALSE(navigate("main", "https://kelpa.work/auth/desktop?code=c0de&verifier=v"));
}

// A popout's web app may ask for it as the main window's does; the quick bar keeps every other
// page of the service out before that.
TEST_F(NavigationHooks, GoogleSignInStartsFromTheMainWindowAndPopouts) {
  // The quick bar refuses the Google sign-in page like any other service page. It only marks
  // itself for reload and opens nothing.
  EXPECT_FALSE(navigate("quickbar", "https://kelpa.work/auth/google?next=/focus"));
  EXPECT_TRUE(t.timer->quick_bar_reload.load());
  EXPECT_FALSE(navigate("popout-1", "https://kelpa.work/auth/google?next=/focus"));
  // The percent-escaped path is still recognised as the Google sign-in page. This gives a second
  // hand-off, from the main window.
  EXPECT_FALSE(navigate("main", "https://kelpa.work/auth/%67oogle?next=/focus"));
  // Each hand-off runs as a task and opens the service's Google page in the system browser.
  testing::eventually([&] { return t.opener.count("open_url") >= 2; }, std::chrono::seconds(10));
  // Exactly two opens: the popout and the main window. The quick bar contributed none.
  ASSERT_EQ(opened().size(), 2u);
  for (const std::string& url : opened())
    EXPECT_TRUE(url.starts_with("https://kelpa.work/auth/google?desktop=")) << url;
}

// An outside page, such as a card check, may load while a billing page is showing. The window's
// own address counts first; the remembered path is used when the window has none.
TEST_F(NavigationHooks, BillingPagesMayLoadOutsidePages) {
  // The web view's own address counts first, the remembered one when it has none.
  show("main", "https://kelpa.work/admin/billing/cards");
  // The main window is registered at a billing page, so its own address allows the outside page.
  EXPECT_TRUE(navigate("main", "https://bank.example/3ds"));
  remember_page_path(page_path_,
                     {shell::PageLoadPhase::started, "https://kelpa.work/admin/billing"});
  // `popout-1` is not registered, so the remembered billing path from the started load decides.
  EXPECT_TRUE(navigate("popout-1", "https://bank.example/3ds"));
  remember_page_path(page_path_, {shell::PageLoadPhase::finished, "https://kelpa.work/focus"});
  // A finished load of another page leaves the outside page allowed. The billing path remembered
  // from the started load still holds.
  EXPECT_TRUE(navigate("popout-1", "https://bank.example/3ds"));
  remember_page_path(page_path_,
                     {shell::PageLoadPhase::started, "https://other.example/admin/billing"});
  // A billing path on another host does not count. The navigation is refused, and this refusal is
  // the single browser open checked next.
  EXPECT_FALSE(navigate("popout-1", "https://bank.example/3ds"));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://bank.example/3ds"});
}

// A failing opener still refuses the navigation and records exactly one failure line, which
// carries the opener's message.
TEST_F(NavigationHooks, OpenerFailureIsOneLine) {
  t.opener.fail("open_url", "no handler");
  EXPECT_FALSE(navigate("main", "mailto:team@kelpa.work"));
  EXPECT_EQ(t.failure_lines(), std::vector<std::string>{
                                   "Kelpa Timer couldn't open a link in the browser: no handler"});
}

// Service pages open as popouts that start blank and copy the requested position and size. Other
// URLs are denied; those the system can handle are passed to the opener.
TEST(Popouts, InAppPagesOpenNumberedWindowsOthersGoOutOrNowhere) {
  testing::TestApp t;
  shell::PopoutFeatures asked;
  asked.position = shell::LogicalPosition{40, 60};
  asked.inner_size = shell::LogicalSize{500, 400};
  // Each request comes from a click of its own.
  std::uint64_t clicks = 0;
  auto request = [&](const std::string& url) {
    asked.gesture = ++clicks;
    return on_new_window_request(t.app, url, asked);
  };

  EXPECT_FALSE(request("https://kelpa.work/meetings/1").denied());
  EXPECT_FALSE(request("https://kelpa.work/meetings/2").denied());
  // The next `create` fails once. The request is denied, one failure line is logged, and number 3
  // is consumed, so the following popout is `popout-4`.
  t.window_registry.fail_once("create", "no room");
  EXPECT_TRUE(request("https://kelpa.work/meetings/3").denied());
  EXPECT_FALSE(request("https://kelpa.work/meetings/4").denied());
  std::vector<std::string> labels;
  for (const auto& definition : t.window_registry.created()) labels.push_back(definition.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"popout-1", "popout-2", "popout-4"}));
  // The popout opens at about:blank. Its definition carries the title, the geometry from the
  // request, and both hooks, so the new window applies these same rules.
  const shell::WindowDefinition first = t.window_registry.created().at(0);
  EXPECT_EQ(first.url, "about:blank");
  EXPECT_EQ(first.title, "Kelpa");
  EXPECT_EQ(first.position, asked.position);
  EXPECT_EQ(first.inner_size, asked.inner_size);
  EXPECT_TRUE(first.hooks.on_navigation && first.hooks.on_new_window);
  EXPECT_EQ(t.failure_lines(),
            std::vector<std::string>{"Kelpa Timer couldn't open a window: no room"});

  // Outside pages, frame origins and loopback pages alike go to the system; others nowhere.
  for (const char* url : {"https://js.stripe.com/v3", "http://127.0.0.1:9/x", "mailto:a@b.c",
                          "tel:+1", "about:blank", "data:text/html,x", "file:///etc/passwd"}) {
    // All of these are denied. Only the first four (web, loopback, mailto, tel) reach the opener;
    // about:blank, data and file URLs are dropped.
    EXPECT_TRUE(request(url).denied()) << url;
  }
  std::vector<std::string> opened;
  for (const auto& call : t.opener.calls("open_url")) opened.push_back(call.args.at(0));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://js.stripe.com/v3", "http://127.0.0.1:9/x",
                                              "mailto:a@b.c", "tel:+1"}));
  // None of the denied URLs created a window.
  EXPECT_EQ(t.window_registry.created().size(), 3u);
}

// A gesture opens at most one popout, and no gesture opens none. A gesture older than the newest
// one that opened a window is refused. At most `kMaxOpenPopouts` popouts are open at once; closing
// one frees a slot.
TEST(Popouts, OnePerUserGestureAndAFewAtOnce) {
  testing::TestApp t;
  shell::PopoutFeatures asked;
  auto request = [&](std::optional<std::uint64_t> gesture) {
    asked.gesture = gesture;
    return on_new_window_request(t.app, "https://kelpa.work/meetings/1", asked);
  };
  // A page that opens windows in a loop from one click, or without any click.
  EXPECT_FALSE(request(1).denied());
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(request(1).denied());
  EXPECT_TRUE(request(std::nullopt).denied());
  // An answer to an older gesture that arrives late opens nothing either.
  EXPECT_FALSE(request(3).denied());
  EXPECT_TRUE(request(2).denied());

  // Two popouts are already open, so this loop reaches the cap and its last requests are denied.
  for (std::uint64_t g = 4; g < 4 + kMaxOpenPopouts; ++g) request(g);
  EXPECT_EQ(t.window_registry.labels().size(), kMaxOpenPopouts);
  EXPECT_TRUE(request(100).denied());
  ASSERT_TRUE(t.window_registry.get("popout-1")->close());
  EXPECT_FALSE(request(101).denied());
  EXPECT_EQ(t.window_registry.labels().size(), kMaxOpenPopouts);
  // Denials for gestures and for the cap are silent: no failure lines.
  EXPECT_TRUE(t.failure_lines().empty());
}

}  // namespace
}  // namespace kelpa::window
