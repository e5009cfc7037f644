#include "util/int32_clamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelpa::util {
namespace {

template <typename Int>
Int round_to(double v) {
  if (std::isnan(v)) return 0;
  // Both limits are exact in a double, so the comparisons hold at the edges too.
  constexpr double lowest = std::numeric_limits<Int>::lowest();
  constexpr double highest = std::numeric_limits<Int>::max();
  const double r = std::round(v);
  if (r <= lowest) return std::numeric_limits<Int>::lowest();
  if (r >= highest) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

}  // namespace

std::int32_t round_to_int32(double v) { return round_to<std::int32_t>(v); }

std::uint32_t round_to_uint32(double v) { return round_to<std::uint32_t>(v); }

std::int32_t clamp_to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::lowest(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kelpa::util
