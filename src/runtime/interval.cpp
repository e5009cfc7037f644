/*
 * Keeps a steady deadline next_ that moves forward one period per tick, sleeping only while it is
 * still ahead.
 */
#include "runtime/interval.hpp"

namespace kelpa::runtime {

Interval::Interval(Clock& clock, Millis period)
    : clock_(clock), period_(period), next_(clock.steady_now()) {}

bool Interval::tick(std::stop_token stop) {
  if (stop.stop_requested()) return false;
  const auto now = clock_.steady_now();
  // The wait is rounded up, so the sleep never ends before next_; a tick already due skips the
  // sleep.
  if (now < next_ && !sleep_for(clock_, std::chrono::ceil<Millis>(next_ - now), stop)) {
    return false;
  }
  // Advancing from next_ rather than now keeps a fixed rate, so late ticks follow at once.
  next_ += period_;
  ++ticks_;
  return true;
}

void Interval::restart() { next_ = clock_.steady_now(); }

}  // namespace kelpa::runtime
