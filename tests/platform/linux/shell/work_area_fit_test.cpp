/*
 * Tests work_area_fit::fit against a 1280 by 772 work area that starts at y 28, one table row per
 * case.
 */
#include "platform/linux/shell/work_area_fit.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop::work_area_fit {
namespace {

// A 1280 × 800 screen with a 28-pixel panel along its top.
constexpr GdkRectangle kWork{0, 28, 1280, 772};

// The frame is 2 wider and 40 taller than the size. In the third case the frame is over by 1400 -
// 1280 = 120 and 900 - 772 = 128, giving 1398 - 120 = 1278 and 870 - 128 = 742; a least size
// larger than that is lowered to match. In the last case 10 - 1228 is clamped to 1.
TEST(WorkAreaFit, AFrameLargerThanItsWorkAreaShrinksByWhatItIsOverAndMovesInside) {
  struct Case {
    const char* what;
    GdkRectangle frame;
    Size size;
    std::optional<Size> least;
    std::optional<Fitted> fitted;
  };
  const Case cases[] = {
      {"a frame that fits stays", {40, 60, 1202, 740}, {1200, 700}, Size{720, 520}, std::nullopt},
      {"too tall, under the panel's edge",
       {40, 10, 1202, 860},
       {1200, 820},
       Size{720, 520},
       Fitted{{1200, 732}, std::nullopt, 40, 28}},
      {"too wide and too tall, its least size above the room",
       {-20, 0, 1400, 900},
       {1398, 870},
       Size{1300, 850},
       Fitted{{1278, 742}, Size{1278, 742}, 0, 28}},
      {"never below one pixel",
       {0, 28, 1280, 2000},
       {1278, 10},
       std::nullopt,
       Fitted{{1278, 1}, std::nullopt, 0, 28}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit(c.frame, kWork, c.size, c.least), c.fitted) << c.what;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop::work_area_fit
