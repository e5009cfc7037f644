/*
 * Tests made_room, which says whether a window's move was the desktop's own, made to clear a panel
 * that shrank the work area: a move counts when it takes the window along the side that moved no
 * further than its old gap to that edge, and no further sideways.
 */
#include "platform/linux/x11/desktop_moves.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop::desktop_moves {
namespace {

// A 1920 × 1080 screen with a 24-pixel panel along its top; a 360 × 500 window 6 pixels under it.
constexpr shell::PhysicalRect kArea{0, 24, 1920, 1056};
// Its right edge is at 1914, six pixels in from the screen's 1920, and its top at 30 is six below
// the panel's edge at 24.
constexpr shell::PhysicalRect kWindow{1554, 30, 360, 500};

TEST(DesktopMoves, AMoveIsTheDesktopsOnlyWhenItPushesTheWindowOutOfANewPanelsWay) {
  struct Case {
    const char* what;
    Move move;
    bool desktops;
  };
  const shell::PhysicalRect second_panel_under_the_top{0, 84, 1920, 996};
  // First row: the top edge moves from 24 to 84 and the window sat 6 below the old edge, so y 90
  // keeps that gap; bottom row: the area's bottom falls from 1080 to 1024, and the window's bottom
  // moving from 1070 to 1014 keeps its 10-pixel gap.
  const Case cases[] = {
      {"pushed down, the gap to the panel kept",
       {kWindow, kArea, {1554, 90}, second_panel_under_the_top},
       true},
      {"pushed down to the new edge",
       {kWindow, kArea, {1554, 84}, second_panel_under_the_top},
       true},
      {"the same work area written again", {kWindow, kArea, {1554, 90}, kArea}, false},
      {"clear of the new panel, then moved",
       {{1554, 200, 360, 500}, kArea, {1554, 260}, second_panel_under_the_top},
       false},
      {"taken further than out of the way",
       {kWindow, kArea, {1554, 150}, second_panel_under_the_top},
       false},
      {"taken sideways as well", {kWindow, kArea, {1500, 90}, second_panel_under_the_top}, false},
      {"taken up, into the panel", {kWindow, kArea, {1554, 10}, second_panel_under_the_top}, false},
      {"pushed up by a panel along the bottom",
       {{1554, 570, 360, 500}, kArea, {1554, 514}, {0, 24, 1920, 1000}},
       true},
      {"taken up further than a bottom panel asks",
       {{1554, 570, 360, 500}, kArea, {1554, 300}, {0, 24, 1920, 1000}},
       false},
      {"pushed right by a panel along the left",
       {{10, 300, 360, 500}, kArea, {58, 300}, {48, 24, 1872, 1056}},
       true},
      {"pushed down and right by two panels at once",
       {{10, 30, 360, 500}, kArea, {58, 90}, {48, 84, 1872, 996}},
       true},
  };
  // The message names the row, since the expected values alone do not.
  for (const auto& c : cases) EXPECT_EQ(made_room(c.move), c.desktops) << c.what;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop::desktop_moves
