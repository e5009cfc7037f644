#pragma once
// Waits for the first of several sources (Notify, OneShot receivers) with an optional deadline
// and a stop token.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <stop_token>

#include "runtime/clock.hpp"
#include "runtime/wait_source.hpp"

namespace kelpa::runtime {

struct SelectResult {
  enum class Kind { ready, timed_out, stopped };
  Kind kind;
  // With `ready`: the position of the source that was ready; the lowest position wins when
  // several are ready at once. A Notify's permit has been taken; a OneShot receiver still
  // holds its outcome for try_receive().
  std::size_t index = 0;
};

// Without a timeout, waits until a source is ready or `stop` is requested. With one, at most
// `*timeout` of `clock`'s time.
SelectResult select(std::span<WaitSource* const> sources, TimeSource& clock,
                    std::optional<Millis> timeout, std::stop_token stop = {});

inline SelectResult select(std::initializer_list<WaitSource*> sources, TimeSource& clock,
                           std::optional<Millis> timeout, std::stop_token stop = {}) {
  return select(std::span<WaitSource* const>(sources.begin(), sources.size()), clock, timeout,
                stop);
}

}  // namespace kelpa::runtime
