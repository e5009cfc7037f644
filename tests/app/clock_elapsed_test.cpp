/*
 * Checks clock_elapsed_ms, which turns a Clock (milliseconds at a reference instant, a rate, and
 * an optional reset time) into elapsed milliseconds at a given now. The cases cover the linear
 * run, the floor at zero, reset handling, and inputs that are non-finite or at the int64 extremes.
 * Every result must be a real number, never NaN.
 */
#include "app/clock_elapsed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/time.hpp"

namespace kelpa::app {
namespace {

// Every case passes this reference instant, which lies 10 s before the reset parsed below.
constexpr std::int64_t kRef = 1'772'442'000'000;  // 2026-03-02T09:00:00Z

TEST(ClockElapsed, ValueAtAMoment) {
  const auto resets = "2026-03-02T09:00:10Z";
  const std::int64_t r = *util::parse_date_time_ms(resets);
  ASSERT_EQ(r, kRef + 10'000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The value is ms + rate × (now − reference), floored at zero. Once now reaches the reset,
  // counting restarts there: 2 × 300 = 600 at r + 300, while at r − 1 it is still 600 + 9'999. A
  // reset string lacking seconds is treated as no reset.
  struct Case {
    const char* name;
    Clock clock;
    std::int64_t now;
    double expected;
  } cases[] = {
      {"runs on from ms", {600, 1, std::nullopt}, kRef + 50, 650},
      {"never below zero", {600, 1, std::nullopt}, kRef - 900, 0},
      {"rate 0 stands still", {600, 0, std::nullopt}, kRef + 1'000'000, 600},
      {"rate 0 before the reference", {600, 0, std::nullopt}, kRef - 1'000'000, 600},
      {"half rate", {0, 0.5, std::nullopt}, kRef + 1000, 500},
      {"counts from the reset once passed", {999'999, 2, resets}, r + 300, 600},
      {"exactly at the reset", {999'999, 1, resets}, r, 0},
      {"reset not reached yet", {600, 1, resets}, r - 1, 600 + 9'999},
      {"unreadable reset counts as absent", {600, 1, "2026-03-02T09:00Z"}, kRef + 50, 650},
      {"NaN ms gives 0", {nan, 1, std::nullopt}, kRef + 50, 0},
      {"infinite rate at the reference gives 0", {1, inf, std::nullopt}, kRef, 0},
      {"extreme instants do not overflow",
       {0, 1, std::nullopt},
       std::numeric_limits<std::int64_t>::max(),
       static_cast<double>(std::numeric_limits<std::int64_t>::max()) - static_cast<double>(kRef)},
      {"extreme past gives 0", {0, 1, std::nullopt}, std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ allows for rounding, since the int64 extremes are not exact in a double.
    const double got = clock_elapsed_ms(c.clock, kRef, c.now);
    EXPECT_FALSE(std::isnan(got)) << c.name;
    EXPECT_DOUBLE_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelpa::app
