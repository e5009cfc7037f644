/*
 * Checks the double-to-int32 and double-to-uint32 rounders and the int64-to-int32 clamp. Rounding
 * is half away from zero, NaN gives zero, and a value outside the target range saturates at the
 * nearer end. For the unsigned form, that makes every negative value zero.
 */
#include "util/int32_clamp.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelpa::util {
namespace {

constexpr std::int32_t kMaxI = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinI = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kMaxU = std::numeric_limits<std::uint32_t>::max();

TEST(Int32Clamp, RoundsHalfAwayFromZeroAndHoldsTheRanges) {
  struct Case {
    const char* name;
    double v;
    std::int32_t signed_result;
    std::uint32_t unsigned_result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding comes before the range check. 2147483647.5 rounds to 2147483648, past the signed top,
  // so the signed result saturates while the unsigned one still holds it. 4294967295.5 rounds to
  // 4294967296 and saturates both. -0.4 rounds to minus zero, which compares equal to 0.
  const Case cases[] = {
      {"half up", 2.5, 3, 3},
      {"half down", -2.5, -3, 0},
      {"below half", 2.49, 2, 2},
      {"minus zero", -0.4, 0, 0},
      {"NaN", nan, 0, 0},
      {"minus NaN", -nan, 0, 0},
      {"infinite", inf, kMaxI, kMaxU},
      {"minus infinite", -inf, kMinI, 0},
      {"past 32 bits", 1e12, kMaxI, kMaxU},
      {"signed top", 2147483647.4, kMaxI, 2147483647u},
      {"rounds past the signed top", 2147483647.5, kMaxI, 2147483648u},
      {"signed bottom", -2147483648.4, kMinI, 0},
      {"rounds past the signed bottom", -2147483648.5, kMinI, 0},
      {"unsigned top", 4294967295.4, kMaxI, kMaxU},
      {"rounds past the unsigned top", 4294967295.5, kMaxI, kMaxU},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to_int32(c.v), c.signed_result) << c.name;
    EXPECT_EQ(round_to_uint32(c.v), c.unsigned_result) << c.name;
  }
}

TEST(Int32Clamp, HoldsWideIntegersWithinTheSignedRange) {
  struct Case {
    const char* name;
    std::int64_t v;
    std::int32_t expected;
  };
  // Values just past each end, and the 64-bit minimum, must clamp rather than wrap; wrapping would
  // turn kMaxI + 1 into kMinI.
  const Case cases[] = {
      {"inside", -7, -7},
      {"top", kMaxI, kMaxI},
      {"past the top", std::int64_t{kMaxI} + 1, kMaxI},
      {"bottom", kMinI, kMinI},
      {"past the bottom", std::int64_t{kMinI} - 1, kMinI},
      {"64-bit extremes", std::numeric_limits<std::int64_t>::min(), kMinI},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_to_int32(c.v), c.expected) << c.name;
}

}  // namespace
}  // namespace kelpa::util
