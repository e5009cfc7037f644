/*
 * Fakes a clock with two millisecond counters, wall and steady. advance moves both; set_now_ms
 * moves only wall time. wait_for logs each timeout and counts the waits in progress, which tests
 * await through record_cv_. By default a wait that isn't ready jumps time forward by its timeout
 * instead of sleeping. After hold_waits(true), it polls every kHeldPoll until ready, stopped, or
 * another thread advances past the end.
 */
#include "support/fake_platform/fake_clock.hpp"

#include "support/time_scale.hpp"

namespace kelpa::fake_platform {

namespace {
// How often a held wait looks at the fake time again; only test code waits like this.
constexpr auto kHeldPoll = std::chrono::milliseconds(1);
}  // namespace

FakeClock::FakeClock(std::int64_t now_ms) : now_ms_(now_ms) {}

std::int64_t FakeClock::now_ms() const { return now_ms_.load(); }

runtime::SteadyTime FakeClock::steady_now() const {
  return runtime::SteadyTime(std::chrono::milliseconds(steady_ms_.load()));
}

// lock must be held on entry, as the condition variable's waits require. The result is ready() at
// exit. Leave lowers waiting_ on every return path.
bool FakeClock::wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                         std::stop_token stop, runtime::Millis timeout,
                         const std::function<bool()>& ready) {
  // The end is fixed before the wait is announced, so an advance right after counts.
  const std::int64_t end = steady_ms_.load() + timeout.count();
  {
    std::lock_guard guard(mutex_);
    waits_.push_back(timeout);
    ++waiting_;
  }
  record_cv_.notify_all();
  struct Leave {
    FakeClock* clock;
    ~Leave() {
      {
        std::lock_guard guard(clock->mutex_);
        --clock->waiting_;
      }
      clock->record_cv_.notify_all();
    }
  } leave{this};

  // A wait that is already ready leaves time untouched.
  if (ready()) return true;
  if (!hold_.load()) {
    if (stop.stop_requested()) return false;
    // With steady time at 1000 and a 250 ms timeout, steady time becomes 1250, for every other
    // waiter too. A zero timeout advances nothing.
    if (timeout > runtime::Millis::zero()) advance(timeout);
    return ready();
  }
  // Held, with end 1000 + 250 = 1250, the loop leaves only once another thread's advance brings
  // steady time to 1250 or more, or on ready or stop.
  while (!ready() && !stop.stop_requested() && steady_ms_.load() < end) {
    cv.wait_for(lock, stop, kHeldPoll, ready);
  }
  return ready();
}

void FakeClock::advance(runtime::Millis by) {
  now_ms_.fetch_add(by.count());
  steady_ms_.fetch_add(by.count());
}

void FakeClock::set_now_ms(std::int64_t now_ms) { now_ms_.store(now_ms); }

void FakeClock::hold_waits(bool hold) { hold_.store(hold); }

std::vector<runtime::Millis> FakeClock::waits() const {
  std::lock_guard guard(mutex_);
  return waits_;
}

std::size_t FakeClock::waiting() const {
  std::lock_guard guard(mutex_);
  return waiting_;
}

// Counts every wait ever started, unlike await_waiting, which counts only the ones in progress.
// The limit is scaled by testing::scaled.
bool FakeClock::await_waits(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock guard(mutex_);
  return record_cv_.wait_for(guard, testing::scaled(limit), [&] { return waits_.size() >= count; });
}

bool FakeClock::await_waiting(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock guard(mutex_);
  return record_cv_.wait_for(guard, testing::scaled(limit), [&] { return waiting_ >= count; });
}

}  // namespace kelpa::fake_platform
