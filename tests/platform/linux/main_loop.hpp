#pragma once
// Running a blocking call on another thread while this thread's default GLib main context
// serves the code under test.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kelpa::testing {

template <class F>
auto while_serving(F&& work) {
  auto result = std::async(std::launch::async, std::forward<F>(work));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result.get();
}

// Serves the default context until `done` holds or about `rounds` milliseconds have passed.
inline bool serve_until(const std::function<bool()>& done, int rounds = 10000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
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
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace kelpa::testing
