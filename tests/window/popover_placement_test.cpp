/*
 * Tests the two placement functions. `fit_to_monitor` picks the monitor that overlaps a window
 * most and clamps the window into that monitor's work area, or gives nothing when no monitor
 * overlaps. `anchored_position` places a popover beside a tray icon, or in a corner when there is
 * no icon, keeping it inside the work area. Each `MonitorRect` pairs a monitor's bounds with its
 * work area. The tables include integer extremes to show the arithmetic does not overflow.
 */
#include "window/popover_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelpa::window {
namespace {

constexpr std::int32_t kMaxI = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinI = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kMaxU = std::numeric_limits<std::uint32_t>::max();

// The work area is the monitor minus a panel along the bottom. For example, `monitor(0, 0, 1920,
// 1080, 40)` has a work area 1040 high.
MonitorRect monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                    std::uint32_t panel_bottom = 0) {
  return {{x, y, w, h}, {x, y, w, h - panel_bottom}};
}

// Clamping examples: at x 1750 a 340-wide window ends at 2090 and is pulled in to 1920 − 340 =
// 1580; at y 700 a 560-high window lands at 1040 − 560 = 480. At x 1750 it overlaps each of two
// side-by-side monitors by 170, and the later monitor wins. At x 1700 the first overlaps by 220
// against 120. An overlap of zero area gives nothing.
TEST(FitToMonitor, ChoosesTheMostOverlappedMonitorAndClampsIntoItsWorkArea) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t w, h;
    std::vector<MonitorRect> monitors;
    std::optional<shell::PhysicalPosition> expected;
  };
  const std::vector<MonitorRect> one = {monitor(0, 0, 1920, 1080, 40)};
  const std::vector<MonitorRect> two = {monitor(0, 0, 1920, 1080, 40),
                                        monitor(1920, 0, 1920, 1080, 40)};
  // The last case's first monitor overlaps by nearly 2^64 square pixels. It must still beat the
  // second's 100, and its 10 × 10 work area then clamps the window to 0, 0.
  const Case cases[] = {
      {"inside the work area: unchanged", 100, 200, 340, 560, one,
       shell::PhysicalPosition{100, 200}},
      {"half off the right edge: pulled in", 1750, 200, 340, 560, one,
       shell::PhysicalPosition{1580, 200}},
      {"into the panel: lifted", 100, 700, 340, 560, one, shell::PhysicalPosition{100, 480}},
      {"above and left of the screen", -100, -50, 340, 560, one, shell::PhysicalPosition{0, 0}},
      {"taller than the work area: top edge", 100, 300, 340, 2000, one,
       shell::PhysicalPosition{100, 0}},
      {"equal overlap of two: the later wins", 1750, 100, 340, 560, two,
       shell::PhysicalPosition{1920, 100}},
      {"more on the first", 1700, 100, 340, 560, two, shell::PhysicalPosition{1580, 100}},
      {"on an unplugged monitor", 4000, 100, 340, 560, one, std::nullopt},
      {"touching only the edge", 1920, 100, 340, 560, one, std::nullopt},
      {"no monitors", 0, 0, 340, 560, {}, std::nullopt},
      {"extremes do not overflow",
       kMaxI,
       kMaxI,
       kMaxU,
       kMaxU,
       {{{kMaxI - 10, kMaxI - 10, kMaxU, kMaxU}, {kMaxI - 10, kMaxI - 10, kMaxU, kMaxU}}},
       shell::PhysicalPosition{kMaxI - 10, kMaxI - 10}},
      {"huge overlap areas compare right",
       kMinI,
       kMinI,
       kMaxU,
       kMaxU,
       {{{kMinI, kMinI, kMaxU, kMaxU}, {0, 0, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
       shell::PhysicalPosition{0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_monitor(c.x, c.y, c.w, c.h, c.monitors), c.expected) << c.name;
  }
}

// The popover is centred on the icon: 912 − 170 = 742. It sits above an icon in the lower half,
// 1000 − 6 − 560 = 434, and below one in the upper half. Each case then clamps into the work area
// less the margin, e.g. 1920 − 6 − 340 = 1574 on the right. Vertically, 482 above the panel is
// held to 1040 − 560 = 480; a popover taller than the work area goes to its top.
TEST(AnchoredPosition, FollowsTheTrayIconAndStaysInsideTheWorkArea) {
  struct Case {
    const char* name;
    std::optional<FloatRect> icon;
    double w, h;
    shell::PhysicalRect work;
    double margin;
    shell::PhysicalPosition expected;
  };
  const shell::PhysicalRect screen{0, 0, 1920, 1080};
  const shell::PhysicalRect bottom_panel{0, 0, 1920, 1040};
  const shell::PhysicalRect top_panel{0, 30, 1920, 1050};
  // At scale 2, a popover of 680 × 1120 with margin 12 lands at 3840 − 12 − 680 = 3148. Vertically
  // it would be 2096 − 12 − 1120 = 964, which is held to 2080 − 1120 = 960.
  const Case cases[] = {
      {"bottom panel: above the icon, centred",
       FloatRect{900, 1000, 24, 24},
       340,
       560,
       bottom_panel,
       6,
       {742, 434}},
      {"icon in the panel: held to the work area's bottom",
       FloatRect{900, 1048, 24, 24},
       340,
       560,
       bottom_panel,
       6,
       {742, 480}},
      {"top panel: below the icon", FloatRect{900, 3, 24, 24}, 340, 560, top_panel, 6, {742, 33}},
      {"icon top at the middle exactly: above",
       FloatRect{900, 520, 24, 24},
       340,
       200,
       bottom_panel,
       6,
       {742, 314}},
      {"icon at the right end: 6 inside the right edge",
       FloatRect{1890, 1048, 24, 24},
       340,
       560,
       bottom_panel,
       6,
       {1574, 480}},
      {"scale 2: the margin doubles",
       FloatRect{3780, 2096, 48, 48},
       680,
       1120,
       {0, 0, 3840, 2080},
       12,
       {3148, 960}},
      {"no icon: bottom-right corner", std::nullopt, 340, 560, bottom_panel, 6, {1574, 474}},
      {"work area narrower than the popover: left edge plus margin",
       std::nullopt,
       340,
       560,
       {100, 0, 300, 1040},
       6,
       {106, 474}},
      {"taller than the work area: top",
       FloatRect{900, 1048, 24, 24},
       340,
       1200,
       bottom_panel,
       6,
       {742, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(anchored_position(c.icon, c.w, c.h, MonitorRect{screen, c.work}, c.margin),
              c.expected)
        << c.name;
  }
}

// Without an icon the popover takes the corner by the panel, the edge where the work area is
// inset from the monitor.
TEST(AnchoredPosition, WithoutAnIconTheCornerAtThePanelsEdge) {
  struct Case {
    const char* name;
    MonitorRect monitor;
    double margin;
    shell::PhysicalPosition expected;
  };
  const shell::PhysicalRect screen{0, 0, 1920, 1080};
  const Case cases[] = {
      {"top bar: top-right", {screen, {0, 32, 1920, 1048}}, 6, {1574, 38}},
      {"left panel: bottom-left", {screen, {48, 0, 1872, 1080}}, 6, {54, 514}},
      {"right panel: bottom-right", {screen, {0, 0, 1872, 1080}}, 6, {1526, 514}},
      {"top bar and a dock on the left: top-right", {screen, {64, 32, 1856, 1048}}, 6, {1574, 38}},
      {"no panel: bottom-right", {screen, screen}, 6, {1574, 514}},
      {"top bar at scale 2", {{0, 0, 3840, 2160}, {0, 64, 3840, 2096}}, 12, {3148, 76}},
      {"second monitor right of the first, top bar",
       {{1920, 0, 1280, 1024}, {1920, 28, 1280, 996}},
       6,
       {2854, 34}},
      {"monitor left of the origin, bottom panel",
       {{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}},
       6,
       {-346, 418}},
  };
  for (const auto& c : cases) {
    // The popover is 340 × 560 at margin 6, and both dimensions scale with the margin. So the
    // scale-2 case uses 680 × 1120 at margin 12.
    EXPECT_EQ(anchored_position(std::nullopt, 340 * c.margin / 6, 560 * c.margin / 6, c.monitor,
                                c.margin),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace kelpa::window
