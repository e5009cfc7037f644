#pragma once
// The common base of everything `select` can wait on: a mutex, a condition variable and the
// waiters of pending selects, which are woken whenever the source may have become ready.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kelpa::runtime {

namespace detail {

// One pending select. `signalled` is set under `mutex` by any of its sources.
struct Waiter {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool signalled = false;
};

}  // namespace detail

class WaitSource {
 public:
  WaitSource() = default;
  WaitSource(const WaitSource&) = delete;
  WaitSource& operator=(const WaitSource&) = delete;
  virtual ~WaitSource() = default;

  // True, and the event consumed, when the source is ready now (a Notify takes its permit;
  // a OneShot receiver only reports that a value or the sender's drop is waiting).
  virtual bool take_ready() = 0;

  void attach(const std::shared_ptr<detail::Waiter>& waiter);
  void detach(const detail::Waiter* waiter);

 protected:
  // Call with `mutex_` held after a change that can make the source ready.
  void wake_all_locked();

  std::mutex mutex_;
  std::condition_variable_any cv_;

 private:
  std::vector<std::shared_ptr<detail::Waiter>> waiters_;
};

}  // namespace kelpa::runtime
