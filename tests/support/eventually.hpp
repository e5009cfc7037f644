#pragma once
// The one way a test waits for what another thread or process does: it looks again and again
// until the condition holds or a limit, stretched by the time scale, has passed. Where the
// awaited work runs on the waiting thread (a GLib main loop, a test's UI thread), a pump does it
// between looks.

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "support/time_scale.hpp"

namespace kelpa::testing {

struct Polling {
  // At time scale 1; a passing wait ends as soon as its condition holds.
  std::chrono::milliseconds limit = std::chrono::seconds(20);
  // Between two rounds.
  std::chrono::milliseconds pause = std::chrono::milliseconds(5);
  // When set, runs after each look that found the condition false, before the next look.
  std::function<void()> pump = nullptr;
};

// True once `done` holds; false when it still doesn't after the limit.
template <class Done>
bool eventually(Done&& done, const Polling& polling = {}) {
  const auto end = std::chrono::steady_clock::now() + scaled(polling.limit);
  while (!done()) {
    if (polling.pump) {
      polling.pump();
      if (done()) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(polling.pause);
  }
  return true;
}

template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds limit) {
  return eventually(std::forward<Done>(done), Polling{.limit = limit});
}

}  // namespace kelpa::testing
