/*
 * Counts the writes inside the gate under one mutex and condition variable. Each Pass undoes its
 * own entry once, on leave, on destruction or when moved over. close() blocks new entries and
 * waits for the count to reach zero.
 */
#include "runtime/flush_gate.hpp"

#include <utility>

namespace kelpa::runtime {

FlushGate::Pass::Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

FlushGate::Pass& FlushGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    // The pass already held is released before taking over the other one, so the count never stays
    // raised.
    leave();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

FlushGate::Pass::~Pass() { leave(); }

void FlushGate::Pass::leave() {
  FlushGate* gate = std::exchange(gate_, nullptr);
  if (gate == nullptr) return;
  {
    std::lock_guard lock(gate->mutex_);
    --gate->inside_;
  }
  // Notified after the lock is dropped; the closing wait rechecks inside_ == 0 itself.
  gate->cv_.notify_all();
}

FlushGate::Pass FlushGate::enter() {
  std::unique_lock lock(mutex_);
  // The process ends soon after the gate closes; until then this write never begins.
  cv_.wait(lock, [this] { return !closed_; });
  ++inside_;
  return Pass(this);
}

bool FlushGate::close(TimeSource& clock, Millis limit) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // No stop token is passed: only the count reaching zero or the limit ends this wait.
  return clock.wait_for(cv_, lock, {}, limit, [this] { return inside_ == 0; });
}

std::size_t FlushGate::inside() {
  std::lock_guard lock(mutex_);
  return inside_;
}

}  // namespace kelpa::runtime
