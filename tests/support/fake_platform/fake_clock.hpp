#pragma once
// A clock the test drives. By default a timed wait that is not ready returns at once, after
// advancing the clock by the time asked for; every timed wait's duration is recorded. With
// hold_waits(true), waits block until the test advances the clock past their end instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/clock.hpp"

namespace kelpa::fake_platform {

class FakeClock final : public runtime::TimeSource {
 public:
  explicit FakeClock(std::int64_t now_ms = 1'700'000'000'000);

  std::int64_t now_ms() const override;
  runtime::SteadyTime steady_now() const override;
  bool wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                std::stop_token stop, runtime::Millis timeout,
                const std::function<bool()>& ready) override;

  // Moves both the UTC and the steady time forward.
  void advance(runtime::Millis by);
  // Sets the UTC time only (the steady time never goes back).
  void set_now_ms(std::int64_t now_ms);
  void hold_waits(bool hold);

  // The timeout of every timed wait so far, in call order.
  std::vector<runtime::Millis> waits() const;
  // How many threads are inside a timed wait right now.
  std::size_t waiting() const;
  // Blocks (real time, at most `limit`) until `count` timed waits were recorded in all.
  bool await_waits(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Blocks (real time, at most `limit`) until `count` threads are inside a timed wait.
  bool await_waiting(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::atomic<std::int64_t> now_ms_;
  std::atomic<std::int64_t> steady_ms_{0};
  std::atomic<bool> hold_{false};
  mutable std::mutex mutex_;
  std::condition_variable record_cv_;
  std::vector<runtime::Millis> waits_;
  std::size_t waiting_ = 0;
};

}  // namespace kelpa::fake_platform
