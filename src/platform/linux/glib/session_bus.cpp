#include "platform/linux/glib/session_bus.hpp"

#include <gio/gio.h>

#include <future>
#include <memory>
#include <thread>

namespace kelpa::platform::linux_desktop {

void flush_session_bus(std::chrono::milliseconds limit) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  auto flushed = std::make_shared<std::promise<void>>();
  auto done = flushed->get_future();
  // A bus that stops reading must not hold up the exit: the flush runs apart and is waited
  // for a bounded time. The thread keeps its reference; the process ends soon after.
  std::thread([bus, flushed] {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    flushed->set_value();
  }).detach();
  done.wait_for(limit);
}

}  // namespace kelpa::platform::linux_desktop
