#include "runtime/clock.hpp"

namespace kelpa::runtime {

std::int64_t SystemClock::now_ms() const {
  return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SteadyTime SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

bool SystemClock::wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                           std::stop_token stop, Millis timeout,
                           const std::function<bool()>& ready) {
  if (timeout <= Millis::zero()) return ready();
  return cv.wait_for(lock, stop, timeout, ready);
}

bool sleep_for(TimeSource& clock, Millis duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // Nothing notifies `cv`: only the stop request or the end of the duration ends the wait.
  clock.wait_for(cv, lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace kelpa::runtime
