/*
 * Copies the answer under the lock and calls it outside, so the answer may call set_answer or
 * notify itself.
 */
#include "runtime/doorbell.hpp"

#include <utility>

namespace kelpa::runtime {

void Doorbell::set_answer(std::function<void()> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void Doorbell::notify() {
  std::function<void()> answer;
  {
    std::lock_guard lock(mutex_);
    answer = answer_;
  }
  if (answer) answer();
}

}  // namespace kelpa::runtime
