/*
 * Registers pending selects on a source under its mutex and, when the source may have become
 * ready, flags and wakes each one under that waiter's own mutex.
 */
#include "runtime/wait_source.hpp"

#include <algorithm>

namespace kelpa::runtime {

void WaitSource::attach(const std::shared_ptr<detail::Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void WaitSource::detach(const detail::Waiter* waiter) {
  std::lock_guard lock(mutex_);
  // Drops every entry with this address, duplicates included.
  std::erase_if(waiters_, [waiter](const auto& w) { return w.get() == waiter; });
}

void WaitSource::wake_all_locked() {
  for (const auto& waiter : waiters_) {
    std::lock_guard lock(waiter->mutex);
    waiter->signalled = true;
    waiter->cv.notify_all();
  }
}

}  // namespace kelpa::runtime
