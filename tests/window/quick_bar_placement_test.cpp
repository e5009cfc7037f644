/*
 * Tests the quick bar's placement and fit. `quick_bar_position` centres the bar horizontally on a
 * work area and puts its top at 22% of the work area's height, saturating at the integer limits.
 * `quick_bar_width` narrows the logical width to fit small or scaled work areas, down to a least
 * width. `quick_bar_height` clamps requests into 72–460. `keeps_quick_bar_page` decides which
 * loaded URLs are still the quick page of the current server.
 */
#include "window/quick_bar_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelpa::window {
namespace {

// For full HD, x is (1920 − 680) / 2 = 620 and y is 22% of 1080, 237.6, rounded to 238. With a top
// panel, y is 32 + 230.56, rounded to 263. A difference of ±1 halves to ±0.5, which rounds to ±1.
// A bar wider than the work area gets a negative x offset, not a wrapped one.
TEST(QuickBarPosition, CentresTheBarAt22PercentOfTheWorkArea) {
  struct Case {
    const char* name;
    shell::PhysicalRect work;
    std::uint32_t bar_width;
    shell::PhysicalPosition expected;
  };
  const Case cases[] = {
      {"full HD without panel", {0, 0, 1920, 1080}, 680, {620, 238}},
      {"second monitor to the right", {1920, 0, 2560, 1400}, 680, {2860, 308}},
      {"monitor left of the primary", {-1280, 0, 1280, 1000}, 680, {-980, 220}},
      {"panel at the top", {0, 32, 1920, 1048}, 680, {620, 263}},
      {"scaled bar, 1360 physical", {0, 0, 3840, 2160}, 1360, {1240, 475}},
      {"odd difference rounds away from zero", {0, 0, 681, 100}, 680, {1, 22}},
      {"odd negative difference rounds away from zero", {0, 0, 679, 100}, 680, {-1, 22}},
      // A bar wider than the work area sticks out on both sides, never wraps round.
      {"bar wider than the work area", {0, 0, 640, 480}, 680, {-20, 106}},
      {"bar wider on a monitor to the right", {1920, 0, 600, 800}, 680, {1880, 176}},
      {"huge work area saturates",
       {std::numeric_limits<std::int32_t>::max(), 0, std::numeric_limits<std::uint32_t>::max(),
        100},
       0,
       {std::numeric_limits<std::int32_t>::max(), 22}},
      {"huge bar saturates",
       {std::numeric_limits<std::int32_t>::min(), 0, 0, 100},
       std::numeric_limits<std::uint32_t>::max(),
       {std::numeric_limits<std::int32_t>::min(), 22}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quick_bar_position(c.work, {c.bar_width, 72}), c.expected) << c.name;
  }
}

// The bar's width on work areas of each scale, and where that width puts it: centred, all of it
// on the work area.
TEST(QuickBarWidth, NarrowsToFitASmallWorkAreaAndStaysCentredOnIt) {
  struct Case {
    const char* name;
    shell::PhysicalRect work;
    double scale;
    double width;  // logical
    std::int32_t x;
  };
  const Case cases[] = {
      {"full HD", {0, 0, 1920, 1080}, 1, 680, 620},
      {"1280 x 800 at scale 1", {0, 0, 1280, 800}, 1, 680, 300},
      {"2560 x 1600 at scale 2", {0, 0, 2560, 1600}, 2, 680, 600},
      {"4K at scale 2", {0, 0, 3840, 2160}, 2, 680, 1240},
      {"1280 x 800 at scale 2: 640 logical", {0, 0, 1280, 800}, 2, 624, 16},
      {"1366 x 768 at scale 2", {0, 0, 1366, 768}, 2, 667, 16},
      {"a monitor right of the primary, small, scale 2", {1920, 0, 1280, 800}, 2, 624, 1936},
      {"exactly room for the bar and its margins", {0, 0, 696, 500}, 1, 680, 8},
      {"one pixel less", {0, 0, 695, 500}, 1, 679, 8},
      {"scale 3 on 1920", {0, 0, 1920, 1080}, 3, 624, 24},
      {"no scale known counts as 1", {0, 0, 1280, 800}, 0, 680, 300},
      {"a tiny work area: the least width, centred", {0, 0, 300, 200}, 1, 320, -10},
  };
  for (const Case& c : cases) {
    const double width = quick_bar_width(c.work, c.scale);
    EXPECT_EQ(width, c.width) << c.name;
    // Applies the same fallback to scale 1 as the function does, so the physical width matches.
    const double scale = c.scale > 0 ? c.scale : 1;
    const auto physical = static_cast<std::uint32_t>(width * scale);
    const auto at = quick_bar_position(c.work, {physical, 144});
    EXPECT_EQ(at.x, c.x) << c.name;
    // Containment is checked only above the least width. At the least width the bar may be wider
    // than the work area.
    if (width > kQuickBarMinWidth) {
      EXPECT_GE(at.x, c.work.x) << c.name;
      EXPECT_LE(at.x + static_cast<std::int64_t>(physical), c.work.x + std::int64_t{c.work.width})
          << c.name;
    }
  }
}

TEST(QuickBarHeight, KeepsTheRequestWithin72To460) {
  struct Case {
    const char* name;
    double requested;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Values inside 72–460 pass unchanged, fractions included. Values outside are clamped; NaN and
  // minus infinity give 72, and plus infinity gives 460.
  const Case cases[] = {
      {"inside", 200, 200},         {"fraction kept", 123.5, 123.5}, {"too low", 10, 72},
      {"negative", -5, 72},         {"too high", 1000, 460},         {"lower edge", 72, 72},
      {"upper edge", 460, 460},     {"NaN", std::nan(""), 72},       {"plus infinity", inf, 460},
      {"minus infinity", -inf, 72},
  };
  for (const Case& c : cases) EXPECT_EQ(quick_bar_height(c.requested), c.expected) << c.name;
}

// The page is kept only for the same scheme, host and port as the server, with path /quick or
// /quick/. Any query or fragment is allowed, and the host is compared without case. Deeper paths,
// prefix matches, other servers, blank, offline and empty URLs are not kept.
TEST(KeepsQuickBarPage, OnlyTheQuickPageOfTheCurrentServerStays) {
  struct Case {
    const char* name;
    const char* url;
    bool keeps;
  };
  const Case cases[] = {
      {"the page as loaded", "https://kelpa.work/quick?window=clear", true},
      {"trailing slash", "https://kelpa.work/quick/", true},
      {"another query", "https://kelpa.work/quick?tab=todo#x", true},
      {"host in capitals", "https://KELPA.work/quick", true},
      {"another page of the service", "https://kelpa.work/focus", false},
      {"below the quick page", "https://kelpa.work/quick/new", false},
      {"prefix only", "https://kelpa.work/quicker", false},
      {"the old server after a change", "https://old.kelpa.work/quick?window=clear", false},
      {"other scheme", "http://kelpa.work/quick", false},
      {"other port", "https://kelpa.work:8443/quick", false},
      {"nothing loaded", "about:blank", false},
      {"offline page", "kelpa-app://localhost/offline.html?to=x", false},
      {"unreadable", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_quick_bar_page(c.url, "https://kelpa.work"), c.keeps) << c.name;
  }
}

}  // namespace
}  // namespace kelpa::window
