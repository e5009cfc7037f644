#pragma once
// Serving this thread's default GLib main context while a test waits for the code under test,
// and running a blocking call on another thread meanwhile.

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "support/eventually.hpp"

namespace kelpa::testing {

// Runs what the default context has ready, without waiting for more.
inline void serve_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// How eventually serves the default context between looks.
inline Polling serving(std::chrono::milliseconds limit) {
  return {.limit = limit, .pause = std::chrono::milliseconds(1), .pump = serve_pending};
}

// Serves the default context until `done` holds or `limit` (stretched by the time scale) has
// passed.
inline bool serve_until(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return eventually(done, serving(limit));
}
inline bool serve_until(const std::function<bool()>& done, int ms) {
  return serve_until(done, std::chrono::milliseconds(ms));
}

// Serves the default context for `span`: a pause for what is due meanwhile, not a wait for an
// event, so it does not stretch.
inline void serve_during(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  do {
    serve_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

// Runs `work` on another thread while this one serves the default context. A call still running
// after a minute (stretched) can't be given up, so it ends the test program.
template <class F>
auto while_serving(F&& work) {
  auto result = std::async(std::launch::async, std::forward<F>(work));
  if (!eventually(
          [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
          serving(std::chrono::minutes(1)))) {
    std::fprintf(stderr, "a call made while serving the main loop did not return\n");
    std::abort();
  }
  return result.get();
}

// Lets the replies to every call made so far on the shared session connection arrive and be
// dispatched: the bus answers in order, so one more round trip comes back after them all.
inline void settle_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
  serve_pending();
}

}  // namespace kelpa::testing
