#pragma once
// A wake-up signal with one stored permit: notify() while nobody waits stores the permit (many
// notifications store still one); the next wait ends at once and uses it up.

#include <optional>
#include <stop_token>

#include "runtime/clock.hpp"
#include "runtime/wait_source.hpp"

namespace kelpa::runtime {

// Why a wait for the permit ended.
enum class WakeReason { notified, timed_out, stopped };

class Notify final : public WaitSource {
 public:
  // Wakes one waiter, or stores the permit when none waits.
  void notify();

  // Waits for the permit without a time limit (until `stop`).
  WakeReason wait(std::stop_token stop = {});
  // Waits at most `timeout` of `clock`'s time.
  WakeReason wait_for(TimeSource& clock, Millis timeout, std::stop_token stop = {});

  // Takes the permit when it is stored; never waits.
  bool take_ready() override;

 private:
  bool permit_ = false;
};

}  // namespace kelpa::runtime
