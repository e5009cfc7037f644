// The quick bar against fake windows and a fake shortcut facility: placement, the page it
// keeps, sizes, hiding through the path gate, the shortcut and the focus rule.

#include "window/quick_bar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/timer.hpp"
#include "shell/window_labels.hpp"
#include "support/eventually.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::window {
namespace {

using namespace std::chrono_literals;
using fake_platform::fake_monitor;
using fake_platform::FakeWindow;
using Outcome = std::expected<void, std::string>;

class QuickBarTest : public ::testing::Test {
 protected:
  // No task of the bar may outlive the test.
  void TearDown() override { test.runtime.shutdown(); }

  // Runs the UI thread's work until `done` holds; the bar's tasks post to it from workers.
  template <class F>
  bool run_ui_until(F done) {
    return testing::eventually(done, {.limit = 10s, .pause = 2ms, .pump = [&] { test.run_ui(); }});
  }

  // Waits for the deferred focus check that a task posts, then runs it.
  void run_next_check() {
    testing::eventually([&] { return test.ui.pending() > 0; }, {.limit = 10s, .pause = 2ms});
    ASSERT_GT(test.ui.pending(), 0u);
    test.run_ui();
  }

  // The outcome of a registration whose answer comes at once; none when it did not come.
  std::optional<std::expected<void, std::string>> registered(const std::string& accelerator) {
    std::optional<std::expected<void, std::string>> outcome;
    register_quick_bar_shortcut(test.app, accelerator,
                                [&](std::expected<void, std::string> out) { outcome = out; });
    return outcome;
  }

  // The bar built, hidden, as start-up leaves it; its calls cleared.
  std::shared_ptr<FakeWindow> built_bar() {
    EXPECT_TRUE(build_quick_bar(test.app).has_value());
    auto window = test.window_registry.window(shell::kQuickBarLabel);
    if (window) window->clear_calls();
    return window;
  }

  std::vector<std::string> open_main_paths() const {
    std::vector<std::string> paths;
    for (const auto& call : test.window_operations.calls_of("open_main_path")) {
      paths.push_back(call.args["path"].is_string() ? call.args["path"].get<std::string>()
                                                    : "<none>");
    }
    return paths;
  }

  testing::TestApp test;
};

TEST_F(QuickBarTest, BuiltHiddenWithItsPageAndAttributes) {
  auto window = built_bar();
  ASSERT_NE(window, nullptr);
  const shell::WindowDefinition& bar = window->definition();
  EXPECT_EQ(bar.url, "https://kelpa.work/quick?window=clear");
  EXPECT_EQ(bar.title, "Kelpa quick bar");
  EXPECT_EQ(bar.inner_size, (shell::LogicalSize{680, 72}));
  EXPECT_FALSE(bar.visible);
  EXPECT_FALSE(bar.decorations);
  EXPECT_TRUE(bar.transparent);
  EXPECT_FALSE(bar.shadow);
  EXPECT_TRUE(bar.always_on_top);
  EXPECT_TRUE(bar.visible_on_all_workspaces);
  EXPECT_TRUE(bar.skip_taskbar);
  EXPECT_FALSE(bar.resizable);
  EXPECT_FALSE(window->state().visible);
  // A second build finds the label taken and says so.
  EXPECT_FALSE(build_quick_bar(test.app).has_value());
}

TEST_F(QuickBarTest, ShownOnTheMainWindowsMonitorWhenThatIsVisibleElseOnThePrimary) {
  test.window_registry.set_monitors(
      {fake_monitor(0, 0, 1920, 1080, 1.0, 40), fake_monitor(1920, 0, 2560, 1440)}, 0);
  auto window = built_bar();
  shell::WindowDefinition main_definition;
  main_definition.label = shell::kMainLabel;
  main_definition.url = "about:blank";
  ASSERT_TRUE(test.window_registry.create(std::move(main_definition)).has_value());
  auto main_fake = test.window_registry.window(shell::kMainLabel);

  // Main hidden: the primary monitor, whatever monitor the main window is on.
  main_fake->update([](FakeWindow::State& s) {
    s.visible = false;
    s.position = {2000, 100};
  });
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->state().position, (shell::PhysicalPosition{620, 229}));
  EXPECT_TRUE(window->state().visible);
  EXPECT_TRUE(window->state().focused);

  // Main visible on the second monitor: centred there.
  main_fake->update([](FakeWindow::State& s) { s.visible = true; });
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->state().position, (shell::PhysicalPosition{1920 + 940, 317}));

  // The main window's monitor cannot be read: the primary.
  main_fake->fail_once("current_monitor", "gone");
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->state().position, (shell::PhysicalPosition{620, 229}));

  // No monitor and no size: shown where it is.
  test.window_registry.set_monitors({}, 0);
  main_fake->update([](FakeWindow::State& s) { s.visible = false; });
  window->clear_calls();
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->count("set_position_physical"), 0u);
  EXPECT_TRUE(window->state().visible);
}

// A 1280 x 800 screen at scale 2 is 640 logical pixels wide: the bar narrows to fit it, centred,
// keeps that width when its page asks for a height, and takes its own width again on a larger
// monitor.
TEST_F(QuickBarTest, OnASmallScaledScreenTheBarNarrowsToFitCentred) {
  test.window_registry.set_monitors({fake_monitor(0, 0, 1280, 800, 2.0)}, 0);
  auto window = built_bar();
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->state().inner_size, (shell::PhysicalSize{1248, 144}));
  EXPECT_EQ(window->state().position, (shell::PhysicalPosition{16, 176}));

  window->clear_calls();
  resize_or_show_quick_bar(test.app, 200.0);
  EXPECT_EQ(window->calls("set_size_logical"),
            (std::vector<fake_platform::Call>{{"set_size_logical", {"624", "200"}}}));
  // Shown again, the height the page asked for stays.
  window->clear_calls();
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->count("set_size_logical"), 0u);
  EXPECT_EQ(window->state().inner_size, (shell::PhysicalSize{1248, 400}));

  test.window_registry.set_monitors({fake_monitor(0, 0, 2560, 1600, 2.0)}, 0);
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(window->state().inner_size, (shell::PhysicalSize{1360, 400}));
  EXPECT_EQ(window->state().position, (shell::PhysicalPosition{600, 352}));
}

TEST_F(QuickBarTest, ShowingKeepsTheQuickPageOfTheCurrentServerAndReloadsOtherwise) {
  auto window = built_bar();
  struct Case {
    const char* name;
    std::string shown;
    bool reload_requested;
    std::string server;
    bool reloads;
  };
  const Case cases[] = {
      {"page as loaded", "https://kelpa.work/quick?window=clear", false, "https://kelpa.work",
       false},
      {"trailing slash, other query", "https://kelpa.work/quick/?x=1", false, "https://kelpa.work",
       false},
      {"reload asked for", "https://kelpa.work/quick?window=clear", true, "https://kelpa.work",
       true},
      {"another page", "https://kelpa.work/focus", false, "https://kelpa.work", true},
      {"the old server's page after a change", "https://kelpa.work/quick?window=clear", false,
       "https://eu.kelpa.work", true},
  };
  for (const Case& c : cases) {
    window->update([&](FakeWindow::State& s) { s.url = c.shown; });
    test.timer->state.with([&](app::PublishedState& s) { s.snapshot.server = c.server; });
    test.timer->quick_bar_reload = c.reload_requested;
    window->clear_calls();
    place_and_show_quick_bar(test.app, *window);
    auto navigations = window->calls("navigate");
    if (c.reloads) {
      ASSERT_EQ(navigations.size(), 1u) << c.name;
      EXPECT_EQ(navigations[0].args[0], c.server + "/quick?window=clear") << c.name;
    } else {
      EXPECT_TRUE(navigations.empty()) << c.name;
    }
    // The request is used up by this showing, whatever it decided.
    EXPECT_FALSE(test.timer->quick_bar_reload.load()) << c.name;
  }

  window->fail_once("navigate", "the web view is gone");
  test.timer->quick_bar_reload = true;
  place_and_show_quick_bar(test.app, *window);
  EXPECT_EQ(
      test.failure_lines(),
      std::vector<std::string>{"Kelpa Timer couldn't load the quick bar: the web view is gone"});
  EXPECT_TRUE(window->state().visible);
}

TEST_F(QuickBarTest, PagesResizeTheBarWithin72To460OrShowIt) {
  // Before the bar exists nothing happens: the command never builds it.
  resize_or_show_quick_bar(test.app, 200.0);
  resize_or_show_quick_bar(test.app, std::nullopt);
  EXPECT_EQ(test.window_registry.count("create"), 0u);

  auto window = built_bar();
  struct Case {
    const char* name;
    double requested;
    double applied;
  };
  const Case cases[] = {{"inside", 200, 200},
                        {"too low", 10, 72},
                        {"too high", 1000, 460},
                        {"NaN", std::nan(""), 72},
                        {"infinity", INFINITY, 460}};
  for (const Case& c : cases) {
    window->clear_calls();
    resize_or_show_quick_bar(test.app, c.requested);
    EXPECT_EQ(window->calls("set_size_logical"),
              (std::vector<fake_platform::Call>{
                  {"set_size_logical", {"680", std::to_string(static_cast<int>(c.applied))}}}))
        << c.name;
    EXPECT_EQ(window->count("show"), 0u) << c.name;
    EXPECT_EQ(window->count("set_position_physical"), 0u) << c.name;
  }
  resize_or_show_quick_bar(test.app, std::nullopt);
  EXPECT_TRUE(window->state().visible);
  EXPECT_TRUE(window->state().focused);
}

TEST_F(QuickBarTest, HidingOpensOnlyPathsThatThePathGateAccepts) {
  auto window = built_bar();
  struct Case {
    const char* name;
    std::optional<std::string> open;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"no page", std::nullopt, {}},          {"a meeting", "/meetings/42", {"/meetings/42"}},
      {"scheme-relative", "//elsewhere", {}}, {"sign-in page", "/login", {}},
      {"no leading slash", "focus", {}},      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    window->update([](FakeWindow::State& s) { s.visible = true; });
    test.window_operations.clear();
    hide_quick_bar(test.app, c.open);
    EXPECT_FALSE(window->state().visible) << c.name;
    EXPECT_EQ(open_main_paths(), c.opened) << c.name;
  }

  // Without a bar, an accepted page still opens.
  ASSERT_TRUE(window->close().has_value());
  test.window_operations.clear();
  hide_quick_bar(test.app, "/focus");
  EXPECT_EQ(open_main_paths(), std::vector<std::string>{"/focus"});
}

TEST_F(QuickBarTest, TheShortcutTogglesTheBarBuildingItOnFirstUse) {
  ASSERT_EQ(registered("Alt+Shift+Space"), Outcome());
  EXPECT_EQ(test.shortcuts.registered(), std::vector<std::string>{"Alt+Shift+Space"});

  // Released keys do nothing; the first press builds the bar in a task and shows it, with the
  // press's own time, so that the desktop gives it the focus.
  ASSERT_TRUE(test.shortcuts.press("Alt+Shift+Space", {platform::KeyState::released, {}}));
  test.run_ui();
  EXPECT_EQ(test.window_registry.window(shell::kQuickBarLabel), nullptr);
  ASSERT_TRUE(test.shortcuts.press("Alt+Shift+Space", {platform::KeyState::pressed, {4242, ""}}));
  ASSERT_TRUE(run_ui_until([&] {
    auto window = test.window_registry.window(shell::kQuickBarLabel);
    return window && window->state().visible;
  }));
  auto window = test.window_registry.window(shell::kQuickBarLabel);
  EXPECT_TRUE(window->state().focused);
  EXPECT_EQ(window->calls("present"),
            (std::vector<fake_platform::Call>{{"present", {"4242", ""}}}));

  ASSERT_TRUE(test.shortcuts.press("Alt+Shift+Space"));
  EXPECT_FALSE(window->state().visible);
  ASSERT_TRUE(test.shortcuts.press("Alt+Shift+Space", {platform::KeyState::pressed, {0, "tok"}}));
  EXPECT_TRUE(window->state().visible);
  EXPECT_EQ(window->calls("present").back(), (fake_platform::Call{"present", {"0", "tok"}}));
  EXPECT_EQ(test.window_registry.count("create"), 1u);
}

TEST_F(QuickBarTest, ABuildFailureWhenOpeningIsReportedAndNothingShows) {
  test.window_registry.fail("create", "no display");
  open_quick_bar(test.app);
  ASSERT_TRUE(run_ui_until([&] { return !test.failure_lines().empty(); }));
  EXPECT_EQ(test.failure_lines(),
            std::vector<std::string>{"Kelpa Timer couldn't open the quick bar: no display"});
}

TEST_F(QuickBarTest, ARefusedCombinationGivesTheProblemSentenceAndHoldsNoShortcut) {
  ASSERT_EQ(registered("Alt+Shift+Space"), Outcome());
  test.shortcuts.refuse("CmdOrCtrl+K", "another program holds it");
  auto refused = registered("CmdOrCtrl+K");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused,
            Outcome(std::unexpected(
                "Kelpa Timer couldn't use Ctrl+K for the quick bar (another program holds "
                "it). Pick another shortcut.")));
  EXPECT_TRUE(test.shortcuts.registered().empty());
  // Registering the previous one again brings the toggle back.
  ASSERT_EQ(registered("Alt+Shift+Space"), Outcome());
  ASSERT_TRUE(test.shortcuts.press("Alt+Shift+Space"));
  EXPECT_TRUE(
      run_ui_until([&] { return test.window_registry.window(shell::kQuickBarLabel) != nullptr; }));
}

// Wayland without the desktop's shortcut service: no combination can work, so the sentence
// says why instead of asking for another one.
TEST_F(QuickBarTest, WhereTheDesktopOffersNoShortcutsTheSentenceSaysSo) {
  test.shortcuts.offer_none("no X11 display to grab keys from");
  for (const char* accelerator : {"Alt+Shift+Space", "CmdOrCtrl+Alt+K"}) {
    auto refused = registered(accelerator);
    ASSERT_TRUE(refused.has_value()) << accelerator;
    EXPECT_EQ(*refused, Outcome(std::unexpected(
                            "This desktop doesn't offer global shortcuts to Kelpa Timer, so the "
                            "quick bar can't have one.")))
        << accelerator;
  }
  EXPECT_TRUE(test.shortcuts.registered().empty());
}

// A desktop whose shortcut service answers after the registration returned: the outcome comes
// with its answer, and a registration replaced before it was answered tells nothing.
TEST_F(QuickBarTest, ALaterAnswerIsTheOutcomeOfTheLatestRegistrationOnly) {
  test.shortcuts.answer_later();
  EXPECT_EQ(registered("Alt+Shift+Space"), std::nullopt);
  auto outcome = registered("CmdOrCtrl+Alt+K");
  EXPECT_EQ(outcome, std::nullopt);
  std::vector<Outcome> outcomes;
  register_quick_bar_shortcut(test.app, "CmdOrCtrl+Alt+K",
                              [&](Outcome out) { outcomes.push_back(out); });
  ASSERT_TRUE(test.shortcuts.answer(
      std::unexpected(platform::ShortcutRefusal{"the desktop's shortcut service said no", false})));
  EXPECT_EQ(outcomes, (std::vector<Outcome>{std::unexpected(
                          "Kelpa Timer couldn't use Ctrl+Alt+K for the quick bar (the "
                          "desktop's shortcut service said no). Pick another shortcut.")}));
  EXPECT_FALSE(test.shortcuts.answer({}));
  EXPECT_TRUE(test.failure_lines().empty());
}

TEST_F(QuickBarTest, ACloseRequestHidesTheBarAndKeepsIt) {
  auto window = built_bar();
  window->update([](FakeWindow::State& s) { s.visible = true; });
  EXPECT_FALSE(window->request_close());
  EXPECT_FALSE(window->state().visible);
  EXPECT_EQ(test.window_registry.window(shell::kQuickBarLabel), window);
}

TEST_F(QuickBarTest, LosingTheFocusHidesTheBarUnlessAPopupOfItsPageHasIt) {
  auto window = built_bar();
  auto show = [&] {
    place_and_show_quick_bar(test.app, *window);
    window->emit(shell::window_event::Focused{true});
  };
  auto blur = [&] {
    window->update([](FakeWindow::State& s) { s.focused = false; });
    window->emit(shell::window_event::Focused{false});
  };

  // Another program takes the focus: hidden once the short grace has passed.
  show();
  blur();
  EXPECT_TRUE(window->state().visible);
  ASSERT_TRUE(run_ui_until([&] { return !window->state().visible; }));

  // Shown again before the check ran (the shortcut pressed twice): the old loss is outdated.
  show();
  blur();
  place_and_show_quick_bar(test.app, *window);
  run_next_check();
  EXPECT_TRUE(window->state().visible);

  // A `<select>` list of the page takes it: the bar stays while the list is open, and the
  // focus coming back ends the matter.
  show();
  test.window_registry.set_popup_open(true);
  blur();
  run_next_check();
  EXPECT_TRUE(window->state().visible);
  window->update([](FakeWindow::State& s) { s.focused = true; });
  window->emit(shell::window_event::Focused{true});
  test.window_registry.set_popup_open(false);
  run_next_check();
  EXPECT_TRUE(window->state().visible);
  EXPECT_EQ(test.ui.pending(), 0u);

  // The list closed while the focus went elsewhere: the check that looks again hides the bar.
  test.window_registry.set_popup_open(true);
  blur();
  run_next_check();
  EXPECT_TRUE(window->state().visible);
  test.window_registry.set_popup_open(false);
  ASSERT_TRUE(run_ui_until([&] { return !window->state().visible; }));
}

}  // namespace
}  // namespace kelpa::window
