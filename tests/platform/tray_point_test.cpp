#include "platform/tray_point.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kelpa::platform {
namespace {

using shell::PhysicalPosition;
using shell::PhysicalRect;

enum class Unit { device, logical };

struct Case {
  const char* name;
  double scale;
  Unit sent;
  bool pointer_on_icon;   // else the pointer is away (a click from the keyboard)
  PhysicalPosition icon;  // where the icon really is, device pixels
};

// One 3840 × 2160 screen; panels at the bottom right and at the top left.
TEST(TrayClickPoint, IsByTheIconWhateverUnitTheHostSends) {
  const PhysicalRect screen{0, 0, 3840, 2160};
  const Case cases[] = {
      {"unscaled", 1, Unit::device, true, {3674, 2128}},
      {"unscaled, no pointer", 1, Unit::device, false, {3674, 2128}},
      {"2x, logical, pointer", 2, Unit::logical, true, {3674, 2128}},
      {"2x, device, pointer", 2, Unit::device, true, {3674, 2128}},
      {"2x, logical, top left, pointer", 2, Unit::logical, true, {40, 20}},
      {"2x, device, top left, pointer", 2, Unit::device, true, {40, 20}},
      {"2x, logical, no pointer", 2, Unit::logical, false, {3674, 2128}},
      {"2x, device beyond the logical screen, no pointer", 2, Unit::device, false, {3674, 2128}},
      {"1.5x, logical, pointer", 1.5, Unit::logical, true, {3675, 2127}},
      {"1.5x, device, pointer", 1.5, Unit::device, true, {3675, 2127}},
      {"1.5x, logical, top right, pointer", 1.5, Unit::logical, true, {3600, 30}},
      {"1.5x, device, top right, pointer", 1.5, Unit::device, true, {3600, 30}},
      {"1.5x, logical, no pointer", 1.5, Unit::logical, false, {3675, 2127}},
  };
  for (const Case& c : cases) {
    std::int32_t x = c.icon.x;
    std::int32_t y = c.icon.y;
    if (c.sent == Unit::logical) {
      x = static_cast<std::int32_t>(c.icon.x / c.scale);
      y = static_cast<std::int32_t>(c.icon.y / c.scale);
    }
    ClickScreen at{c.scale, screen, std::nullopt};
    // The host's point is the icon's corner; the pointer is somewhere on the icon.
    if (c.pointer_on_icon) at.pointer = PhysicalPosition{c.icon.x + 12, c.icon.y + 10};
    PhysicalPosition got = tray_click_point(x, y, at);
    EXPECT_NEAR(got.x, c.icon.x, c.scale) << c.name;
    EXPECT_NEAR(got.y, c.icon.y, c.scale) << c.name;
  }
}

// Where the pointer is by neither reading, a device point inside the logical screen can't be
// told from a logical one; the logical reading wins, and a screen that starts off the origin
// counts from its own corner.
TEST(TrayClickPoint, WithoutThePointerReadsPointsInTheLogicalScreenAsLogical) {
  ClickScreen at{2, PhysicalRect{1920, 0, 3840, 2160}, PhysicalPosition{10, 10}};
  EXPECT_EQ(tray_click_point(1000, 500, at), (PhysicalPosition{2000, 1000}));
  EXPECT_EQ(tray_click_point(900, 500, at), (PhysicalPosition{900, 500}));
  EXPECT_EQ(tray_click_point(2950, 500, at), (PhysicalPosition{2950, 500}));
}

}  // namespace
}  // namespace kelpa::platform
