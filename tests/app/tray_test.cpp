/*
 * Tests the tray in four parts: decoding the two tray pictures from the source tree's PNGs,
 * building the tray with its menu, tooltip and icon, refreshing its look from the published timer
 * state, and routing menu and icon events. Most tests build a TestApp through Built, whose
 * constructor clears the recorded tray calls so that assertions see only what the test itself
 * caused. refresh_tray is either called by hand or reached through update_timer_state. The
 * recorded call names show which tray setters a refresh actually used.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/state_change.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::app {
namespace {

using kelpa::testing::TestApp;
using Calls = std::vector<std::string>;

// Reads a tray icon file's bytes from the source tree in binary mode. A file that cannot be opened
// yields an empty string rather than an error.
std::string read_icon(const char* name) {
  const auto path = std::filesystem::path(KELPA_SOURCE_DIR) / "icons/tray" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Decodes both icons once per test process and returns the same shared art every time, so every
// pixel comparison in these tests is made against one decoding.
std::shared_ptr<const TrayArt> real_art() {
  static const auto art = decode_tray_art(read_icon("idle.png"), read_icon("running.png"));
  return art;
}

// Owns a TestApp with a built tray and counts how often the sign-out and quit actions ran. The
// actions capture `this`, so they bump this object's counters only.
struct Built {
  TestApp t;
  int sign_outs = 0;
  int quits = 0;
  // The sign-out menu entry returned by build_tray. It stays empty when the build failed.
  std::optional<SignOutItem> item;

  explicit Built(bool signed_in = false) {
    auto made = build_tray(t.app, signed_in, real_art(),
                           TrayActions{[this] { ++sign_outs; }, [this] { ++quits; }});
    if (made) item = *made;
    // Drops the calls the build itself made, so tray_calls lists only the ones that come later.
    t.tray.clear_calls();
  }
  Calls tray_calls() const { return t.tray.call_names(); }
};

// The pictures are compared only by their pixel bytes, so two files that decode to identical
// pixels would fail here.
TEST(TrayArt, BothIconsAre32By32AndDiffer) {
  const auto art = real_art();
  EXPECT_EQ(art->idle.width, 32u);
  EXPECT_EQ(art->running.height, 32u);
  EXPECT_NE(art->idle.pixels, art->running.pixels);
}

// decode_tray_art ends the process on unreadable input instead of returning an error. The death
// test matches the message it prints.
TEST(TrayArtDeathTest, ABrokenIconStopsTheProgram) {
  EXPECT_DEATH((void)decode_tray_art("not a png", read_icon("running.png")),
               "the tray icons are PNGs");
}

// Runs once signed out and once signed in. Only the sign-out entry's enabled flag follows
// signed_in; every other entry stays enabled in both runs.
TEST(BuildTray, MenuIconAndTooltip) {
  for (bool signed_in : {false, true}) {
    Built b(signed_in);
    ASSERT_TRUE(b.item);
    EXPECT_EQ(b.item->enabled, signed_in);
    EXPECT_EQ(b.t.tray.id(), "timer");
    EXPECT_EQ(b.t.tray.tooltip(), "Kelpa Timer");
    EXPECT_EQ(b.t.tray.icon().pixels, real_art()->idle.pixels);
    EXPECT_EQ(b.t.tray.icon_theme_name(), "work.kelpa.timer");
    EXPECT_EQ(b.t.tray.menu(),
              (std::vector<platform::TrayMenuItem>{{"open_main", "Open Kelpa", true},
                                                   {"open", "Open Kelpa Timer", true},
                                                   platform::TrayMenuItem::separator(),
                                                   {"sign_out", "Sign out", signed_in},
                                                   {"quit", "Quit Kelpa Timer", true}}));
    // build_tray also installs the app's refresh hook, which later state changes call.
    EXPECT_TRUE(b.t.app.refresh_tray);
  }
}

// A failure injected into the tray's build step comes back as build_tray's error text, unchanged.
// Empty TrayActions are enough because no menu is ever made.
TEST(BuildTray, TheTraysErrorIsGivenBack) {
  TestApp t;
  t.tray.fail("build", "no tray host");
  auto made = build_tray(t.app, false, real_art(), {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "no tray host");
}

// With no view published, the tooltip depends only on the phase. The title stays unset and the
// idle picture is kept.
TEST(RefreshTray, TooltipByPhase) {
  struct Case {
    TimerPhase phase;
    const char* tooltip;
  } cases[] = {
      {TimerPhase::signed_out, "Kelpa Timer \u00B7 sign in to run your timer"},
      {TimerPhase::signing_in, "Kelpa Timer \u00B7 signing in"},
      {TimerPhase::ready, "Kelpa Timer"},
  };
  for (const auto& c : cases) {
    Built b;
    // Writing the state directly does not go through the refresh hook, which is why refresh_tray
    // is called by hand on the next line.
    b.t.timer->state.with([&](PublishedState& s) { s.snapshot.phase = c.phase; });
    refresh_tray(b.t.app, *real_art());
    EXPECT_EQ(b.t.tray.tooltip(), c.tooltip);
    EXPECT_EQ(b.t.tray.title(), std::nullopt);
    EXPECT_EQ(b.t.tray.icon().pixels, real_art()->idle.pixels);
  }
}

// A view with a running entry whose clock reads 3,909,000 ms. That is 3909 s, or 1 h 5 min 9 s, so
// the title shows 1:05:09 and the tooltip shows the minutes-only 1:05.
const nlohmann::json kRunning = nlohmann::json::parse(R"({"asOf":"2026-03-02T09:00:00Z",
    "today":{"ms":0,"rate":1},"dayEnds":"2026-03-02T23:00:00Z",
    "running":{"entryId":"e1","activity":{"id":"a","name":"Design"},"project":{"id":"p","name":"Atlas"},
               "clock":{"ms":3909000,"rate":1}}})");

// Publishes a raw view through update_timer_state, which also triggers the tray refresh. The
// dereference requires raw to be a view that read_timer_view accepts.
void publish_view(TestApp& t, const nlohmann::json& raw, std::int64_t received_at) {
  update_timer_state(t.app, [&](PublishedState& s) {
    s.snapshot.phase = TimerPhase::ready;
    s.snapshot.view = raw;
    s.snapshot.received_at = received_at;
    s.view = *read_timer_view(raw);
  });
}

// Each refresh compares tooltip, icon and title against what it last applied and calls only the
// setters whose values differ.
TEST(RefreshTray, TouchesTheTrayOnlyWhereTheLookChanged) {
  Built b;
  const std::int64_t at = 1'772'442'000'000;  // 2026-03-02T09:00:00Z
  b.t.clock.set_now_ms(at);
  publish_view(b.t, kRunning, at);  // the state change refreshes through app.refresh_tray
  EXPECT_EQ(b.tray_calls(), (Calls{"set_tooltip", "set_icon", "set_title"}));
  EXPECT_EQ(b.t.tray.tooltip(), "Kelpa Timer \u00B7 Design \u00B7 Atlas \u00B7 1:05");
  EXPECT_EQ(b.t.tray.title(), "1:05:09");
  EXPECT_EQ(b.t.tray.icon().pixels, real_art()->running.pixels);
  EXPECT_EQ(b.t.tray.icon_theme_name(), "work.kelpa.timer-running");

  // Same second: nothing at all.
  b.t.tray.clear_calls();
  refresh_tray(b.t.app, *real_art());
  EXPECT_TRUE(b.tray_calls().empty());

  // A second later only the title moves.
  b.t.clock.set_now_ms(at + 1000);
  // At +1000 ms the running clock reads 3,910,000 ms. The title becomes 1:05:10, while the
  // minutes-only tooltip and the icon stay as they were.
  refresh_tray(b.t.app, *real_art());
  EXPECT_EQ(b.tray_calls(), (Calls{"set_title"}));
  EXPECT_EQ(b.t.tray.title(), "1:05:10");

  // Any state change makes the next refresh apply all three again.
  b.t.tray.clear_calls();
  update_timer_state(b.t.app, [](PublishedState&) {});
  EXPECT_EQ(b.tray_calls(), (Calls{"set_tooltip", "set_icon", "set_title"}));
}

// The paused view's total of 4,000,000 ms today is 66 min 40 s, shown cut down to minutes as 1:06.
// A personal pause is named Personal time, the title reads Paused, and the idle picture is used.
TEST(RefreshTray, PausedShowsPausedAndTheIdlePicture) {
  Built b;
  auto raw = kRunning;
  raw.erase("running");
  raw["paused"] = {{"personal", true}};
  raw["today"] = {{"ms", 4'000'000}, {"rate", 0}};
  publish_view(b.t, raw, 0);
  EXPECT_EQ(b.t.tray.title(), "Paused");
  EXPECT_EQ(b.t.tray.tooltip(), "Kelpa Timer \u00B7 paused \u00B7 Personal time \u00B7 1:06 today");
  EXPECT_EQ(b.t.tray.icon().pixels, real_art()->idle.pixels);
}

// After set_tooltip fails, the look is still recorded as applied. So the next refresh, with the
// failure cleared, makes no tray calls at all.
TEST(RefreshTray, AFailingTrayKeepsTheLookCached) {
  Built b;
  b.t.tray.fail("set_tooltip", "gone");
  refresh_tray(b.t.app, *real_art());
  b.t.tray.clear_failures();
  b.t.tray.clear_calls();
  refresh_tray(b.t.app, *real_art());
  EXPECT_TRUE(b.tray_calls().empty());
}

// Feeds every id with one set of actions bound to b's counters. open shows the popover anchored at
// the menu, open_main opens the main window, and sign_out and quit each run their action once. The
// differently cased, empty and unknown ids do nothing.
TEST(TrayMenuEvent, EachItemItsAction) {
  Built b;
  for (const char* id : {"open", "open_main", "sign_out", "quit", "Quit", "", "settings"})
    on_tray_menu_event(b.t.app, TrayActions{[&] { ++b.sign_outs; }, [&] { ++b.quits; }}, id);
  const auto calls = b.t.window_operations.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "show_popover");
  EXPECT_EQ(calls[0].args["anchor"], "menu");
  EXPECT_EQ(calls[1].operation, "open_in_main_window");
  EXPECT_EQ(b.sign_outs, 1);
  EXPECT_EQ(b.quits, 1);
}

// choose goes through the handler that build_tray registered, so the quit counted here is the
// action passed in Built.
TEST(TrayMenuEvent, ChosenOnTheTrayReachesTheHandler) {
  Built b;
  EXPECT_TRUE(b.t.tray.choose("quit"));
  EXPECT_EQ(b.quits, 1);
}

// Only a click whose left button is released toggles the popover. Every other button, button state
// and event kind leaves it alone.
TEST(TrayIconEvent, OnlyALeftReleaseToggles) {
  using Kind = platform::TrayIconEvent::Kind;
  using platform::ButtonState;
  using platform::MouseButton;
  // The icon rectangle is the same in every case, so only kind, button and state decide the
  // outcome.
  const shell::ScreenRect rect{shell::PhysicalPosition{10, 20}, shell::PhysicalSize{24, 24}};
  struct Case {
    Kind kind;
    MouseButton button;
    ButtonState state;
    bool toggles;
  } cases[] = {
      {Kind::click, MouseButton::left, ButtonState::up, true},
      {Kind::click, MouseButton::left, ButtonState::down, false},
      {Kind::click, MouseButton::right, ButtonState::up, false},
      {Kind::click, MouseButton::middle, ButtonState::up, false},
      {Kind::double_click, MouseButton::left, ButtonState::up, false},
      {Kind::enter, MouseButton::left, ButtonState::up, false},
      {Kind::move, MouseButton::left, ButtonState::up, false},
      {Kind::leave, MouseButton::left, ButtonState::up, false},
  };
  for (const auto& c : cases) {
    Built b;
    on_tray_icon_event(b.t.app, platform::TrayIconEvent{c.kind, c.button, c.state, rect});
    EXPECT_EQ(b.t.window_operations.calls_of("toggle_popover").size(), c.toggles ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kelpa::app
