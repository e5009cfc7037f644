/*
 * Computes how far a clock has run at now_ms. Once its readable reset instant has passed, it
 * counts from that reset; otherwise it counts from its value at the reference instant. In both
 * cases the span is scaled by the rate and clamped to zero.
 */
#include "app/clock_elapsed.hpp"

#include <cmath>

#include "util/time.hpp"

namespace kelpa::app {
namespace {

// The difference of two instants as a double, without signed overflow.
double span_ms(std::int64_t later, std::int64_t earlier) {
  std::int64_t d = 0;
  // On overflow, subtracting as doubles gives a finite, approximate span.
  if (__builtin_sub_overflow(later, earlier, &d))
    return static_cast<double>(later) - static_cast<double>(earlier);
  return static_cast<double>(d);
}

double at_least_zero(double v) { return std::isnan(v) || v < 0 ? 0.0 : v; }

}  // namespace

double clock_elapsed_ms(const Clock& clock, std::int64_t reference_ms, std::int64_t now_ms) {
  if (clock.resets_at) {
    if (auto resets = util::parse_date_time_ms(*clock.resets_at); resets && now_ms >= *resets)
      return at_least_zero(span_ms(now_ms, *resets) * clock.rate);
  }
  return at_least_zero(clock.ms + span_ms(now_ms, reference_ms) * clock.rate);
}

}  // namespace kelpa::app
