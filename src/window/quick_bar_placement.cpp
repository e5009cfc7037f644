/*
 * Works out the quick bar's width, height and screen position from a work area, and whether the
 * page it shows may stay. Every function reads only its arguments, so each case can be checked on
 * its own.
 */
#include "window/quick_bar_placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "rules/in_app_url.hpp"
#include "util/int32_clamp.hpp"
#include "util/url.hpp"

namespace kelpa::window {
namespace {

// twice / 2, rounded half away from zero.
std::int64_t half_rounded(std::int64_t twice) {
  // C++ division truncates toward zero, so an odd value is first moved one step further from zero.
  // For example, 5 gives 3 and -5 gives -3.
  if (twice % 2 == 0) return twice / 2;
  return twice > 0 ? (twice + 1) / 2 : (twice - 1) / 2;
}

}  // namespace

shell::PhysicalPosition quick_bar_position(const shell::PhysicalRect& work_area,
                                           const shell::PhysicalSize& bar_outer) {
  const std::int64_t wx = work_area.x;
  const std::int64_t ww = work_area.width;
  const std::int64_t bw = bar_outer.width;
  // The centre wx + (ww - bw) / 2 is kept doubled so that an odd difference is rounded only once.
  // A work area at x 0 and 1921 wide, with a bar 680 wide, gives 1241, which halves to 621.
  const std::int64_t x = half_rounded(2 * wx + (ww - bw));
  // Exact in a double: the height is below 2^32.
  const double y = std::round(static_cast<double>(work_area.height) * 0.22 + work_area.y);
  return {util::clamp_to_int32(x), util::clamp_to_int32(static_cast<std::int64_t>(y))};
}

double quick_bar_width(const shell::PhysicalRect& work_area, double scale) {
  // The negated comparison also catches NaN, so a zero, negative, NaN or infinite scale counts as
  // 1.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // A 1280-pixel work area at scale 2 gives floor(640 - 16) = 624, which lies between 320 and 680
  // and so is the width.
  const double room = std::floor(work_area.width / scale - 2 * kQuickBarSideMargin);
  // The minimum is applied last, so a work area with room for less than 320 still gets 320.
  return std::max(kQuickBarMinWidth, std::min(kQuickBarWidth, room));
}

double quick_bar_height(double requested) {
  if (std::isnan(requested)) return kQuickBarMinHeight;
  // Infinities clamp to 460 or 72 here. NaN has already been sent to 72 above.
  return std::min(kQuickBarMaxHeight, std::max(kQuickBarMinHeight, requested));
}

bool keeps_quick_bar_page(std::string_view current_url, std::string_view server) {
  auto url = util::parse_url(current_url);
  // A current URL that does not parse, or is not in-app for `server`, always has its page loaded
  // again.
  if (!url || !rules::is_in_app_url(*url, server)) return false;
  const std::string path = url->path();
  // Only the path is compared, so the query (such as "?window=clear") and a trailing slash do not
  // matter.
  return path == "/quick" || path == "/quick/";
}

}  // namespace kelpa::window
