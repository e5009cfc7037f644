#pragma once
// A wake-up for work that waits on the UI thread's loop rather than on a thread of its own:
// notify() from any thread calls the one answer set, if any, and stores nothing.

#include <functional>
#include <mutex>

namespace kelpa::runtime {

class Doorbell {
 public:
  // The answer is called on the notifying thread, outside the bell's lock.
  void set_answer(std::function<void()> answer);
  void notify();

 private:
  std::mutex mutex_;  // guards answer_
  std::function<void()> answer_;
};

}  // namespace kelpa::runtime
