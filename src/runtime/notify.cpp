/*
 * Keeps the permit as one bool under the lock; every wait consumes it only after seeing it set.
 */
#include "runtime/notify.hpp"

#include <utility>

namespace kelpa::runtime {

void Notify::notify() {
  std::lock_guard lock(mutex_);
  permit_ = true;
  cv_.notify_one();
  wake_all_locked();
}

bool Notify::take_ready() {
  std::lock_guard lock(mutex_);
  return std::exchange(permit_, false);
}

WakeReason Notify::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A stop before the permit arrives returns stopped and leaves any later permit stored.
  if (!cv_.wait(lock, stop, [this] { return permit_; })) return WakeReason::stopped;
  permit_ = false;
  return WakeReason::notified;
}

WakeReason Notify::wait_for(TimeSource& clock, Millis timeout, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!clock.wait_for(cv_, lock, stop, timeout, [this] { return permit_; })) {
    // A false result with stop requested means stopped; otherwise the time ran out.
    return stop.stop_requested() ? WakeReason::stopped : WakeReason::timed_out;
  }
  permit_ = false;
  return WakeReason::notified;
}

}  // namespace kelpa::runtime
