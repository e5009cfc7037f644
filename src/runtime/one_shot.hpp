#pragma once
// A one-shot channel. The receiver's wait ends when the sender sends, when the sender is
// destroyed without sending (told apart as `dropped`), at a deadline, or on a stop request.
// For a bare signal use OneShot<std::monostate>.

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "runtime/clock.hpp"
#include "runtime/wait_source.hpp"

namespace kelpa::runtime {

enum class RecvError { dropped, timed_out, stopped };

namespace detail {

template <class T>
class OneShotState final : public WaitSource {
 public:
  bool take_ready() override {
    std::lock_guard lock(mutex_);
    return ready_locked();
  }

  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_ || sent_) return false;
    value_.emplace(std::move(value));
    sent_ = true;
    wake_locked();
    return true;
  }

  void drop_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    wake_locked();
  }

  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
  }

  bool receiver_gone() {
    std::lock_guard lock(mutex_);
    return receiver_gone_;
  }

  std::optional<std::expected<T, RecvError>> try_receive() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  std::expected<T, RecvError> wait(TimeSource* clock, std::optional<Millis> timeout,
                                   std::stop_token stop) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return ready_locked(); };
    bool done = false;
    if (clock != nullptr && timeout) {
      done = clock->wait_for(cv_, lock, stop, *timeout, ready);
    } else {
      done = cv_.wait(lock, stop, ready);
    }
    if (!done) {
      return std::unexpected(stop.stop_requested() ? RecvError::stopped : RecvError::timed_out);
    }
    if (value_) {
      std::expected<T, RecvError> out(std::move(*value_));
      value_.reset();
      taken_ = true;
      return out;
    }
    return std::unexpected(RecvError::dropped);
  }

 private:
  bool ready_locked() const { return value_.has_value() || taken_ || sender_gone_; }

  std::optional<std::expected<T, RecvError>> take_locked() {
    if (value_) {
      std::optional<std::expected<T, RecvError>> out(std::in_place, std::move(*value_));
      value_.reset();
      taken_ = true;
      return out;
    }
    // Once taken, the channel reads as dropped: the one value went to the first receive.
    if (taken_ || sender_gone_)
      return std::expected<T, RecvError>(std::unexpect, RecvError::dropped);
    return std::nullopt;
  }

  void wake_locked() {
    cv_.notify_all();
    wake_all_locked();
  }

  std::optional<T> value_;
  bool sent_ = false;
  bool taken_ = false;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&& other) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { release(); }

  // Delivers the value. False when the receiver is gone or a value was already sent (the
  // sender then holds nothing any more).
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    return state->send(std::move(value));
  }

  // True when nothing can be sent any more: sent already, never connected, or the receiver
  // is gone.
  bool is_closed() const { return !state_ || state_->receiver_gone(); }

 private:
  void release() {
    if (state_) {
      state_->drop_sender();
      state_.reset();
    }
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { release(); }

  // Waits without a time limit: the value, `dropped` or `stopped`.
  std::expected<T, RecvError> wait(std::stop_token stop = {}) {
    if (!state_) return std::unexpected(RecvError::dropped);
    return state_->wait(nullptr, std::nullopt, stop);
  }

  // Waits at most `timeout` of `clock`'s time: the value, `dropped`, `timed_out` or `stopped`.
  std::expected<T, RecvError> wait_for(TimeSource& clock, Millis timeout,
                                       std::stop_token stop = {}) {
    if (!state_) return std::unexpected(RecvError::dropped);
    return state_->wait(&clock, timeout, stop);
  }

  // Never waits: none while nothing has happened yet.
  std::optional<std::expected<T, RecvError>> try_receive() {
    if (!state_) return std::expected<T, RecvError>(std::unexpect, RecvError::dropped);
    return state_->try_receive();
  }

  // What `select` waits on. The receiver must be connected (made by make_one_shot).
  WaitSource& source() { return *state_; }

 private:
  void release() {
    if (state_) {
      state_->drop_receiver();
      state_.reset();
    }
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kelpa::runtime
