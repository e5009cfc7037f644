/*
 * Attaches one shared waiter to every source, then loops between polling take_ready in order and
 * sleeping on the waiter's flag. A deadline fixed on the clock bounds the loop. The Detach guard
 * removes the waiter on every return.
 */
#include "runtime/select.hpp"

#include <memory>

namespace kelpa::runtime {

namespace {

std::optional<std::size_t> first_ready(std::span<WaitSource* const> sources) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i]->take_ready()) return i;
  }
  return std::nullopt;
}

}  // namespace

SelectResult select(std::span<WaitSource* const> sources, TimeSource& clock,
                    std::optional<Millis> timeout, std::stop_token stop) {
  auto waiter = std::make_shared<detail::Waiter>();
  for (auto* source : sources) source->attach(waiter);
  struct Detach {
    std::span<WaitSource* const> sources;
    const detail::Waiter* waiter;
    // Runs on every return, so no source keeps pointing at this waiter afterwards.
    ~Detach() {
      for (auto* source : sources) source->detach(waiter);
    }
  } detach{sources, waiter.get()};

  // Time left is counted on the clock so that a test clock's advance is honoured.
  const SteadyTime deadline = timeout ? clock.steady_now() + *timeout : SteadyTime::max();
  for (;;) {
    // Attached first, then polled: a source that becomes ready in between sets `signalled`.
    if (auto index = first_ready(sources)) return {SelectResult::Kind::ready, *index};
    std::unique_lock lock(waiter->mutex);
    auto signalled = [&] { return waiter->signalled; };
    bool woke = false;
    if (timeout) {
      const auto left = std::chrono::duration_cast<Millis>(deadline - clock.steady_now());
      // The deadline has passed with no signal: polling once more lets a source that became ready
      // at the last moment still win.
      if (left <= Millis::zero() && !waiter->signalled) {
        lock.unlock();
        if (auto index = first_ready(sources)) return {SelectResult::Kind::ready, *index};
        return {SelectResult::Kind::timed_out, 0};
      }
      // Example: with a 50 ms timeout and 20 ms already spent, this waits at most 30 ms.
      woke = clock.wait_for(waiter->cv, lock, stop, left, signalled);
    } else {
      woke = waiter->cv.wait(lock, stop, signalled);
    }
    // Cleared before the next poll; a wake that finds no source ready loops back to wait again.
    waiter->signalled = false;
    lock.unlock();
    // A false wait may mean a stop, the time running out, or neither; a ready source wins over
    // both, and otherwise the loop retries.
    if (!woke) {
      if (auto index = first_ready(sources)) return {SelectResult::Kind::ready, *index};
      if (stop.stop_requested()) return {SelectResult::Kind::stopped, 0};
      if (timeout && clock.steady_now() >= deadline) return {SelectResult::Kind::timed_out, 0};
    }
  }
}

}  // namespace kelpa::runtime
