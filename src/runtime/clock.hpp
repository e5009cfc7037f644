#pragma once
// Injectable time. Every sleep and timed wait of the program goes through a TimeSource, so that a
// test clock can end waits at once while advancing its own time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace kelpa::runtime {

using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class TimeSource {
 public:
  virtual ~TimeSource() = default;

  // UTC milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
  // Monotonic time, for "how long since" questions.
  virtual SteadyTime steady_now() const = 0;

  // Waits on `cv` (with `lock` held on entry and on return) until `ready()` is true, a stop is
  // requested on `stop`, or `timeout` of this clock's time has passed. Returns `ready()`.
  // `cv` must be notified (with the mutex of `lock` taken in between) whenever `ready()` may
  // have become true; a stop request wakes the wait by itself.
  virtual bool wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                        std::stop_token stop, Millis timeout,
                        const std::function<bool()>& ready) = 0;
};

// The real clock: system_clock for now_ms, steady_clock for waits.
class SystemClock final : public TimeSource {
 public:
  std::int64_t now_ms() const override;
  SteadyTime steady_now() const override;
  bool wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                std::stop_token stop, Millis timeout, const std::function<bool()>& ready) override;
};

// Sleeps `duration` of `clock`'s time. Returns false when the sleep ended early by a stop
// request, true when the whole duration passed.
bool sleep_for(TimeSource& clock, Millis duration, std::stop_token stop = {});

}  // namespace kelpa::runtime
