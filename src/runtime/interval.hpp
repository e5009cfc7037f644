#pragma once
// A fixed-rate ticker on a Clock. The first tick comes at once; ticks that fell behind (the
// computer slept, a tick's work ran long) come one after another without waiting.

#include <cstdint>
#include <stop_token>

#include "runtime/clock.hpp"

namespace kelpa::runtime {

class Interval {
 public:
  Interval(Clock& clock, Millis period);

  // Waits for the next tick. False when `stop` was requested first.
  bool tick(std::stop_token stop = {});
  // The next tick comes at once and later ones a period apart; the ticks missed while the
  // caller rested are not delivered.
  void restart();
  // Ticks delivered so far.
  std::uint64_t ticks() const { return ticks_; }

 private:
  Clock& clock_;
  Millis period_;
  SteadyTime next_;
  std::uint64_t ticks_ = 0;
};

}  // namespace kelpa::runtime
