#pragma once
// Starting a test's own HTTP server on 127.0.0.1: its loop on a thread of its own, waited for
// (bounded) before anyone may use or stop it, since stop() does nothing until the loop runs.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "support/eventually.hpp"

namespace kelpa::testing {

// Runs the loop of `server`, already bound, on `thread` (a std::thread or std::jthread) and
// waits until it serves. False when the loop ended at once or did not run within `limit`; the
// thread ends with the loop either way.
template <class Thread>
bool start_serving(httplib::Server& server, Thread& thread,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread = Thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  return eventually([&] { return server.is_running() || *ended; },
                    Polling{.limit = limit, .pause = std::chrono::milliseconds(1)}) &&
         server.is_running();
}

}  // namespace kelpa::testing
