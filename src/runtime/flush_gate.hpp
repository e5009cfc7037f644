#pragma once
// Writes that quitting must not cut short (the settings file, the stored sign-in) pass through
// this gate. Quitting closes it and waits a bounded time for the writes in progress to leave; a
// write that comes to the closed gate waits there until the process ends, so nothing is left
// half-written by the exit.

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "runtime/clock.hpp"

namespace kelpa::runtime {

class FlushGate {
 public:
  // Held for the length of one write; leaving wakes a closing wait.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();

   private:
    friend class FlushGate;
    explicit Pass(FlushGate* gate) : gate_(gate) {}
    void leave();
    FlushGate* gate_ = nullptr;
  };

  FlushGate() = default;
  FlushGate(const FlushGate&) = delete;
  FlushGate& operator=(const FlushGate&) = delete;

  // Enters at once while the gate is open; once it is closed, never returns.
  [[nodiscard]] Pass enter();

  // Closes the gate and waits until no write is inside or `limit` of `clock`'s time passed.
  // True when every write in progress has finished.
  bool close(TimeSource& clock, Millis limit);

  // Writes inside right now.
  std::size_t inside();

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::size_t inside_ = 0;
  bool closed_ = false;
};

// Enters `gate` when there is one; an empty pass otherwise.
inline FlushGate::Pass enter(FlushGate* gate) { return gate ? gate->enter() : FlushGate::Pass(); }

}  // namespace kelpa::runtime
