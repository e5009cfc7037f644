/*
 * Tests the tray popover window. It covers where `show_popover` places it, the heights it accepts,
 * toggling, periodic upkeep, resizing, mini mode, remembering and saving dragged positions,
 * hiding, and pinning. `WindowFixture` supplies the fake app, a fake popover window, editable
 * settings, a way to see what was saved, and a controllable clock. Each case that varies settings
 * or window state builds its own fixture, so no state carries over between cases.
 */
#include "window/popover.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/tray.hpp"
#include "window/window_fixture.hpp"

namespace kelpa::window {
namespace {

using namespace std::chrono_literals;
using fake_platform::fake_monitor;

// A tray icon centred at x 912, in the bottom panel. It places a 340 × 560 popover at 742, held to
// 480 above the panel.
const shell::ScreenRect kIcon{shell::PhysicalPosition{900, 1050}, shell::PhysicalSize{24, 24}};

class Popover : public WindowFixture, public ::testing::Test {};

// A saved position wins and is fitted into its monitor: 1750 becomes 1580. A position on no
// monitor falls back to the tray icon. The legacy `floating_at` is used only while `mini` is set.
// Every show leaves the popover visible and focused, saves `shown`, and raises `wake`.
TEST_F(Popover, ShowPlacesAtTheSavedPositionElseByTheTray) {
  struct Case {
    const char* name;
    std::optional<app::Position> window_at;
    std::optional<app::Position> floating_at;
    std::optional<bool> mini;
    std::optional<shell::ScreenRect> tray_icon;
    shell::PhysicalPosition expected;
  };
  const Case cases[] = {
      {"saved inside the work area", app::Position{100, 200}, {}, false, kIcon, {100, 200}},
      {"saved half off the right edge", app::Position{1750, 200}, {}, false, kIcon, {1580, 200}},
      {"saved on an unplugged monitor", app::Position{5000, 200}, {}, false, kIcon, {742, 480}},
      {"mini with only the legacy position", {}, app::Position{300, 10}, true, kIcon, {300, 10}},
      {"full size with only the legacy position",
       {},
       app::Position{300, 10},
       false,
       kIcon,
       {742, 480}},
      {"no tray icon: bottom-right corner", {}, {}, false, std::nullopt, {1574, 474}},
  };
  for (const auto& c : cases) {
    WindowFixture f;
    auto popover = f.make_popover();
    f.change_settings([&](app::Settings& s) {
      s.window_at = c.window_at;
      s.floating_at = c.floating_at;
      s.mini = c.mini;
    });
    platform::TrayDefinition tray;
    tray.id = "timer";
    (void)f.t.tray.build(tray);
    f.t.tray.set_icon_rect(c.tray_icon);
    show_popover(f.t.app, app::ByTray{});
    auto state = popover->state();
    EXPECT_EQ(state.position, c.expected) << c.name;
    EXPECT_TRUE(state.visible && state.focused) << c.name;
    EXPECT_EQ(f.saved_settings().shown, true) << c.name;
    EXPECT_TRUE(f.t.timer->wake.take_ready()) << c.name;
  }
}

// Without a tray point: start-up keeps to the popover's own monitor; "Open Kelpa Timer" chosen
// in the menu goes where the pointer is, in the corner under that monitor's top bar.
TEST_F(Popover, ChosenInTheMenuWithoutAnIconItOpensOnThePointersMonitor) {
  struct Case {
    const char* name;
    app::ByTray anchor;
    std::optional<shell::ScreenRect> tray_icon;
    shell::PhysicalPosition expected;
  };
  const Case cases[] = {
      {"from the menu", {.from_menu = true}, std::nullopt, {2854, 34}},
      {"at start", {}, std::nullopt, {1574, 474}},
      {"from the menu, the icon known", {.from_menu = true}, kIcon, {742, 480}},
  };
  shell::MonitorInfo top_bar;
  top_bar.bounds = {1920, 0, 1280, 1024};
  top_bar.work_area = {1920, 28, 1280, 996};
  for (const auto& c : cases) {
    WindowFixture f;
    f.t.window_registry.set_monitors({fake_monitor(0, 0, 1920, 1080, 1.0, 40), top_bar});
    f.t.window_registry.set_pointer({2500, 500});
    auto popover = f.make_popover();
    f.change_settings([](app::Settings& s) { s.mini = false; });
    platform::TrayDefinition tray;
    tray.id = "timer";
    (void)f.t.tray.build(tray);
    f.t.tray.set_icon_rect(c.tray_icon);
    show_popover(f.t.app, c.anchor);
    EXPECT_EQ(popover->state().position, c.expected) << c.name;
  }
}

// The logical icon converts at scale 2 to 3780, 2088, 48 wide. Its centre 3804 − 340 would
// overflow the right edge, so x is held to 3840 − 12 − 680 = 3148. Vertically, 2088 − 12 − 1120 =
// 956.
TEST_F(Popover, ShowAtAClickedIconInLogicalPixels) {
  t.window_registry.set_monitors({fake_monitor(0, 0, 3840, 2160, 2.0, 80)});
  auto popover = make_popover();
  change_settings([](app::Settings& s) { s.mini = false; });
  show_popover(t.app,
               shell::ScreenRect{shell::LogicalPosition{1890, 1044}, shell::LogicalSize{24, 24}});
  // 680 × 1120 physical, 12 above the icon and 12 from the work area's right edge.
  EXPECT_EQ(popover->state().position, (shell::PhysicalPosition{3148, 956}));
}

// A saved height is held to at least 400 and at most the work area's height. The work-area cap
// wins when the two conflict: 350 beats 400. A missing, NaN or infinite height gives 560, and a
// fraction is rounded (612.5 gives 613). The computed height and the shown window agree.
TEST_F(Popover, HeightsKeepTheirLimits) {
  struct Case {
    const char* name;
    std::optional<double> saved;
    std::uint32_t work_area_height;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"too short", 300, 1040, 400},
      {"unset", std::nullopt, 1040, 560},
      {"not a number", nan, 1040, 560},
      {"infinite", std::numeric_limits<double>::infinity(), 1040, 560},
      {"taller than the work area", 900, 700, 700},
      {"work area under the least height", 900, 350, 350},
      {"rounded", 612.5, 1040, 613},
  };
  for (const auto& c : cases) {
    WindowFixture f;
    f.t.window_registry.set_monitors({fake_monitor(0, 0, 1920, c.work_area_height)});
    auto popover = f.make_popover();
    f.change_settings([&](app::Settings& s) {
      s.height = c.saved;
      s.mini = false;
    });
    EXPECT_EQ(popover_height(f.t.app, *popover), c.expected) << c.name;
    show_popover(f.t.app, app::ByTray{});
    EXPECT_EQ(popover->state().inner_size.height, c.expected) << c.name;
  }
}

// In mini mode, showing the popover resizes nothing.
TEST_F(Popover, AMiniPopoverKeepsItsSizeWhenShown) {
  auto popover = make_popover();
  popover->update([](auto& s) { s.inner_size = {340, 48}; });
  show_popover(t.app, app::ByTray{});  // "mini" and "floating" unset: mini
  EXPECT_EQ(popover->count("set_size_logical"), 0U);
  EXPECT_EQ(popover->state().inner_size, (shell::PhysicalSize{340, 48}));
}

// `hold_popover_height` shrinks a saved 2000 to the 1040-high work area.
TEST_F(Popover, StartHeightHeldToTheWorkArea) {
  t.window_registry.set_monitors({fake_monitor(0, 0, 1920, 1080, 1.0, 40)});
  auto popover = make_popover();
  change_settings([](app::Settings& s) {
    s.height = 2000;
    s.mini = false;
  });
  hold_popover_height(t.app);
  EXPECT_EQ(popover->state().inner_size.height, 1040U);
}

TEST_F(Popover, OuterSizeFallsBackToTheDefaultAtTheWindowsScale) {
  auto popover = make_popover();
  popover->update([](auto& s) { s.scale_factor = 1.5; });
  popover->fail("outer_size", "unknown");
  EXPECT_EQ(popover_outer_size(*popover), (std::pair<std::uint32_t, std::uint32_t>{510, 840}));
}

// A tray click hides a focused popover. It also hides one that lost focus 200 ms before, since
// that blur counts as the click's own. A blur 400 ms before, or no blur at all, focuses the
// popover instead.
TEST_F(Popover, ToggleHidesShowsOrFocuses) {
  struct Case {
    const char* name;
    bool visible;
    bool focused;
    std::optional<std::chrono::milliseconds> blurred_before;
    bool visible_after;
    bool focused_after;
  };
  const Case cases[] = {
      {"hidden: shown", false, false, std::nullopt, true, true},
      {"visible and focused: hidden", true, true, std::nullopt, false, false},
      {"focus lost 200 ms before: hidden", true, false, 200ms, false, false},
      {"focus lost 400 ms before: focused", true, false, 400ms, true, true},
      {"never blurred, not focused: focused", true, false, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    WindowFixture f;
    auto popover = f.make_popover();
    popover->update([&](auto& s) {
      s.visible = c.visible;
      s.focused = c.focused;
    });
    if (c.blurred_before) {
      // The blur is delivered as a window event, so the popover records when focus was lost. The
      // clock then moves on by the case's delay.
      on_popover_window_event(f.t.app, *popover, shell::window_event::Focused{false});
      f.t.clock.advance(*c.blurred_before);
    }
    toggle_popover(f.t.app, kIcon);
    auto state = popover->state();
    EXPECT_EQ(state.visible, c.visible_after) << c.name;
    EXPECT_EQ(state.focused, c.focused_after) << c.name;
  }
}

// Upkeep refits a visible popover unless it was moved within the last 0.5 s: 1800, 900 becomes
// 1580, 480. Keep-above is renewed by turning it off and then on, only while pinned; an unset pin
// counts as pinned. A hidden popover is untouched.
TEST_F(Popover, UpkeepRefitsAVisiblePopoverAndRenewsKeepAbove) {
  struct Case {
    const char* name;
    bool visible;
    std::optional<bool> pinned;
    std::optional<std::chrono::milliseconds> moved_before;
    shell::PhysicalPosition expected;
    std::size_t keep_above_requests;
  };
  const Case cases[] = {
      {"moved 0.5 s before: left alone", true, true, 500ms, {1800, 900}, 0},
      {"moved 1.2 s before: refitted", true, true, 1200ms, {1580, 480}, 2},
      {"pinned unset counts as pinned", true, std::nullopt, std::nullopt, {1580, 480}, 2},
      {"not pinned: no keep-above requests", true, false, std::nullopt, {1580, 480}, 0},
      {"hidden: untouched", false, true, std::nullopt, {1800, 900}, 0},
  };
  for (const auto& c : cases) {
    WindowFixture f;
    f.t.clock.hold_waits(true);  // the position's delayed save stays asleep
    auto popover = f.make_popover();
    f.change_settings([&](app::Settings& s) { s.pinned = c.pinned; });
    if (c.moved_before) {
      // Records a move, so the case's delay is measured from it.
      remember_popover_position(f.t.app, 1800, 900);
      f.t.clock.advance(*c.moved_before);
    }
    popover->update([&](auto& s) {
      s.visible = c.visible;
      s.position = {1800, 900};
    });
    popover->clear_calls();
    popover_upkeep(f.t.app);
    EXPECT_EQ(popover->state().position, c.expected) << c.name;
    auto above = popover->calls("set_always_on_top");
    ASSERT_EQ(above.size(), c.keep_above_requests) << c.name;
    if (c.keep_above_requests == 2) {
      EXPECT_EQ(above[0].args, std::vector<std::string>{"false"}) << c.name;
      EXPECT_EQ(above[1].args, std::vector<std::string>{"true"}) << c.name;
    }
  }
}

// On a 700-high work area, a drag below the least height is answered 400, and a NaN height 560;
// neither is saved until the drag is done. A finished resize saves the height and refits the
// window so its bottom is at 700. The mini bar always answers 48 and saves nothing.
TEST_F(Popover, ResizeWindowAppliesTheLimits) {
  struct Case {
    const char* name;
    double height;
    bool done;
    std::optional<bool> mini;
    double answer;
    std::uint32_t window_height;
    std::optional<double> saved_height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"dragged below the least height", 300, false, false, 400, 400, std::nullopt},
      {"not a number", nan, false, false, 560, 560, std::nullopt},
      {"released above the work area", 900, true, false, 700, 700, 700},
      {"released lower: the window shrinks", 450, true, false, 450, 450, 450},
      {"mini bar", 500, true, true, 48, 48, std::nullopt},
  };
  for (const auto& c : cases) {
    WindowFixture f;
    f.t.window_registry.set_monitors({fake_monitor(0, 0, 1920, 700)});
    auto popover = f.make_popover();
    popover->update([&](auto& s) {
      s.inner_size = {340, c.mini == true ? 48U : 560U};
      s.position = {100, 600};
    });
    f.change_settings([&](app::Settings& s) { s.mini = c.mini; });
    EXPECT_EQ(resize_window(f.t.app, c.height, c.done), c.answer) << c.name;
    EXPECT_EQ(popover->state().inner_size.height, c.window_height) << c.name;
    EXPECT_EQ(f.saved(), c.saved_height.has_value()) << c.name;
    if (c.saved_height) {
      EXPECT_EQ(f.saved_settings().height, c.saved_height) << c.name;
      // Refitted: the bottom edge back inside the 700-pixel work area.
      EXPECT_EQ(popover->state().position.y, 700 - static_cast<std::int32_t>(c.answer)) << c.name;
    }
  }
}

// With no popover, a finite request is answered as asked, an infinite one gets NaN, and nothing is
// saved.
TEST_F(Popover, ResizeWithoutAPopoverAnswersTheRequest) {
  EXPECT_EQ(resize_window(t.app, 450, true), 450);
  EXPECT_TRUE(std::isnan(resize_window(t.app, std::numeric_limits<double>::infinity(), true)));
  EXPECT_FALSE(saved());
}

// Mini mode sets 340 × 48, saves it, and queues a state update that appears once the UI runs.
// Going back restores the saved 640 height. The window moves from y 600 to 400, since 600 + 640
// would pass the work area's bottom at 1040.
TEST_F(Popover, MiniShrinksToTheBarAndBack) {
  auto popover = make_popover();
  popover->update([](auto& s) { s.position = {100, 600}; });
  change_settings([](app::Settings& s) { s.height = 640; });
  set_mini(t.app, true);
  EXPECT_EQ(popover->state().inner_size, (shell::PhysicalSize{340, 48}));
  EXPECT_EQ(saved_settings().mini, true);
  ASSERT_FALSE(t.states().empty());
  t.run_ui();
  EXPECT_EQ(t.states().back()["mini"], true);

  set_mini(t.app, false);
  EXPECT_EQ(popover->state().inner_size, (shell::PhysicalSize{340, 640}));
  EXPECT_EQ(popover->state().position, (shell::PhysicalPosition{100, 400}));
  t.run_ui();
  EXPECT_EQ(t.states().back()["mini"], false);
}

// Moves that the popover's own placements cause are not remembered, even when reported late. A
// drag is remembered at once, but saved only after 600 ms without moves. Each move restarts the
// wait, so 40 moves produce one save.
TEST_F(Popover, OwnPlacingIsNotRememberedButADragIsSavedOnce) {
  auto popover = make_popover();
  // The first placement before the tray said where its icon is, then the click's.
  show_popover(t.app, app::ByTray{});
  const shell::PhysicalPosition corner = popover->state().position;
  show_popover(t.app, kIcon);
  const shell::PhysicalPosition by_icon = popover->state().position;
  ASSERT_NE(corner, by_icon);
  forget_file();
  // A loaded start: the window system reports both moves long after they were asked for.
  t.clock.advance(2s);
  on_popover_window_event(t.app, *popover, shell::window_event::Moved{corner});
  on_popover_window_event(t.app, *popover, shell::window_event::Moved{by_icon});
  EXPECT_FALSE(t.timer->settings.copy().window_at.has_value());

  t.clock.hold_waits(true);
  t.clock.advance(500ms);
  for (int i = 0; i < 40; ++i) {
    on_popover_window_event(t.app, *popover, shell::window_event::Moved{{700 - i, 400}});
    t.clock.advance(50ms);
  }
  // The last of the 40 moves was to 700 − 39 = 661.
  EXPECT_EQ(t.timer->settings.copy().window_at, (app::Position{661, 400}));
  ASSERT_TRUE(t.clock.await_waiting(1));
  EXPECT_FALSE(saved());
  // The last move was 50 ms before this, so the clock now stands 599 ms after it, one short of the
  // save.
  t.clock.advance(549ms);  // 599 ms after the last move
  ASSERT_TRUE(t.clock.await_waiting(1));
  EXPECT_FALSE(saved());
  t.clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return saved(); }));
  EXPECT_EQ(saved_settings().window_at, (app::Position{661, 400}));
  // After the save, no wait is left pending.
  EXPECT_EQ(t.clock.waiting(), 0U);

  // Hidden, it is where the window system puts it, not where the user did.
  hide(t.app);
  on_popover_window_event(t.app, *popover, shell::window_event::Moved{{0, 0}});
  EXPECT_EQ(t.timer->settings.copy().window_at, (app::Position{661, 400}));
}

// A close request is refused: `request_close` returns false and the window is hidden instead.
// `shown` is saved as false. Hiding again writes nothing, because `shown` is already false.
TEST_F(Popover, CloseHidesAndRecordsShownOnce) {
  auto popover = make_popover();
  popover->update([](auto& s) { s.visible = true; });
  change_settings([](app::Settings& s) { s.shown = true; });
  EXPECT_FALSE(popover->request_close());
  EXPECT_FALSE(popover->state().visible);
  EXPECT_EQ(saved_settings().shown, false);
  forget_file();
  hide(t.app);  // already false: nothing written
  EXPECT_FALSE(saved());
}

// Pinning sets keep-above and all-workspaces together, and unpinning clears both.
TEST_F(Popover, PinnedSetsBothFlags) {
  auto popover = make_popover();
  set_popover_pinned(t.app, false);
  EXPECT_FALSE(popover->state().always_on_top);
  EXPECT_FALSE(popover->state().visible_on_all_workspaces);
  set_popover_pinned(t.app, true);
  EXPECT_TRUE(popover->state().always_on_top);
  EXPECT_TRUE(popover->state().visible_on_all_workspaces);
}

}  // namespace
}  // namespace kelpa::window
