/*
 * Keeps posted work and timers under one mutex; nothing runs until the test calls run_pending or
 * fire_timers.
 */
#include "runtime/ui_thread.hpp"

namespace kelpa::runtime {

ManualUiThread::ManualUiThread() : owner_(std::this_thread::get_id()) {}

void ManualUiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

void ManualUiThread::post_after(Millis delay, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  timers_.emplace_back(delay, std::move(work));
}

std::vector<Millis> ManualUiThread::timers() const {
  std::lock_guard lock(mutex_);
  std::vector<Millis> delays;
  for (const auto& timer : timers_) delays.push_back(timer.first);
  return delays;
}

std::size_t ManualUiThread::fire_timers() {
  {
    std::lock_guard lock(mutex_);
    // Every timer fires regardless of its delay, in the order the timers were set.
    for (auto& timer : timers_) queue_.push_back(std::move(timer.second));
    timers_.clear();
  }
  return run_pending();
}

bool ManualUiThread::is_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == owner_;
}

std::size_t ManualUiThread::run_pending() {
  std::size_t ran = 0;
  std::thread::id previous;
  {
    std::lock_guard lock(mutex_);
    // The draining thread counts as the UI thread while it runs the queue; the previous owner is
    // restored afterwards.
    previous = std::exchange(owner_, std::this_thread::get_id());
  }
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so the work may post more, which this same loop then runs before
    // returning.
    work();
    ++ran;
  }
  std::lock_guard lock(mutex_);
  owner_ = previous;
  return ran;
}

std::size_t ManualUiThread::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace kelpa::runtime
