#pragma once
// A value behind its own short-held lock. The work runs noexcept: a thread that fails while
// holding the lock ends the program instead of leaving a half-changed value behind.

#include <mutex>
#include <type_traits>
#include <utility>

namespace kelpa::app {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `work` with the value while the lock is held and gives back what it returns.
  template <class F>
  auto with(F&& work) noexcept -> std::invoke_result_t<F&&, T&> {
    std::lock_guard lock(mutex_);
    return std::forward<F>(work)(value_);
  }

  T copy() const noexcept {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) noexcept {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Moves the value out, leaving a default one.
  T take() noexcept {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace kelpa::app
