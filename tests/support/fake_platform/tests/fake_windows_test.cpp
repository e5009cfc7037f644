/*
 * Checks the fake windows against the rules a test relies on: labels are unique, a close can be
 * prevented, sizes are scaled by the monitor under the window, and failures the test orders are
 * recorded but change nothing.
 */
#include "support/fake_platform/fake_windows.hpp"

#include <gtest/gtest.h>

namespace kelpa::fake_platform {
namespace {

// A hidden window at the app's start page, 340×560 logical unless another size is given.
shell::WindowDefinition definition(std::string label, shell::LogicalSize size = {340, 560}) {
  shell::WindowDefinition s;
  s.label = std::move(label);
  s.url = "kelpa-app://localhost/index.html";
  s.inner_size = size;
  s.visible = false;
  return s;
}

TEST(FakeWindows, LabelsAreUniqueAndAClosedWindowIsGone) {
  FakeWindows windows;
  ASSERT_TRUE(windows.create(definition("main")).has_value());
  auto again = windows.create(definition("main"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a window labelled main already exists");

  auto main = windows.window("main");
  int destroyed = 0;
  main->set_event_handler([&](shell::Window&, const shell::WindowEvent& event) {
    if (std::holds_alternative<shell::window_event::Destroyed>(event)) ++destroyed;
    return shell::CloseDecision::allow;
  });
  // Destroyed reaches the handler before close returns, and get then finds no window under the
  // label.
  ASSERT_TRUE(main->close().has_value());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(windows.get("main"), nullptr);
  // The kept pointer is still a live object, but calls on it now fail.
  EXPECT_EQ(main->show().error(), "the window is closed");
  EXPECT_TRUE(windows.create(definition("main")).has_value()) << "the label is free again";
}

TEST(FakeWindows, AHandlerThatPreventsTheCloseKeepsTheWindow) {
  FakeWindows windows;
  auto made = windows.create(definition("popover"));
  auto popover = windows.window("popover");
  popover->set_event_handler([](shell::Window& window, const shell::WindowEvent& event) {
    if (!std::holds_alternative<shell::window_event::CloseRequested>(event)) {
      return shell::CloseDecision::allow;
    }
    (void)window.hide();
    return shell::CloseDecision::prevent;
  });
  ASSERT_TRUE(popover->show().has_value());
  EXPECT_FALSE(popover->request_close());
  EXPECT_FALSE(popover->state().visible);
  EXPECT_NE(windows.get("popover"), nullptr);
}

TEST(FakeWindows, SizesFollowTheScaleAndTheMonitorIsTheOneOverlappedMost) {
  FakeWindows windows;
  // The left monitor runs at scale 1.5 with a 60-pixel panel, the right one at scale 1.
  windows.set_monitors(
      {fake_monitor(0, 0, 1920, 1080, 1.5, 60), fake_monitor(1920, 0, 2560, 1440)});
  auto made = windows.create(definition("popover"));
  auto popover = windows.window("popover");
  // The window starts at (0, 0) on the left monitor, so 340×560 logical becomes 510×840 physical.
  EXPECT_EQ(popover->inner_size(), (shell::PhysicalSize{510, 840}));
  ASSERT_TRUE(popover->set_size(shell::LogicalSize{340, 400}).has_value());
  popover->update([](FakeWindow::State& s) { s.frame = {2, 30}; });
  // 340×400 logical is 510×600 physical, plus the 2×30 frame.
  EXPECT_EQ(popover->outer_size(), (shell::PhysicalSize{512, 630}));

  struct Case {
    shell::PhysicalPosition at;
    std::optional<std::int32_t> monitor_x;
  } cases[] = {
      {{100, 100}, 0},
      {{1800, 100}, 1920},   // mostly on the right-hand monitor
      {{1500, 100}, 0},      // mostly on the left-hand one
      {{-5000, -5000}, {}},  // off every monitor
  };
  // At x 1800 a window about 510 px wide has 120 px left of 1920 and the rest on the right
  // monitor; at 1500 it has 420 px on the left; at (−5000, −5000) the call still succeeds but
  // names no monitor.
  for (const auto& c : cases) {
    ASSERT_TRUE(popover->set_position(c.at).has_value());
    auto monitor = popover->current_monitor();
    ASSERT_TRUE(monitor.has_value());
    ASSERT_EQ(monitor->has_value(), c.monitor_x.has_value()) << c.at.x;
    if (c.monitor_x) {
      EXPECT_EQ((*monitor)->bounds.x, *c.monitor_x);
    }
  }
  EXPECT_EQ(popover->monitor_from_point(2000, 10)->value().bounds.x, 1920);
  // The first monitor is primary by default; 1080 − 60 = 1020.
  EXPECT_EQ(popover->primary_monitor()->value().work_area.height, 1020u);
}

TEST(FakeWindows, ToldFailuresAreRecordedAndChangeNothing) {
  FakeWindows windows;
  auto made = windows.create(definition("popover"));
  auto popover = windows.window("popover");
  popover->fail_once("set_position_physical", "the desktop refused");
  // fail_once covers only the next call under that name, as the retry below shows.
  EXPECT_EQ(popover->set_position(shell::PhysicalPosition{7, 8}).error(), "the desktop refused");
  EXPECT_EQ(popover->outer_position(), (shell::PhysicalPosition{0, 0}));
  EXPECT_TRUE(popover->set_position(shell::PhysicalPosition{7, 8}).has_value());
  // Both the failed call and the successful one are recorded, with their arguments as decimal
  // text.
  EXPECT_EQ(popover->calls("set_position_physical").size(), 2u);
  EXPECT_EQ(popover->calls("set_position_physical")[1].args, (std::vector<std::string>{"7", "8"}));
}

}  // namespace
}  // namespace kelpa::fake_platform
