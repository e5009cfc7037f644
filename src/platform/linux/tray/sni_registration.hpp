#pragma once
// Keeps a StatusNotifierItem registered with whatever StatusNotifierWatcher is on the session
// bus: one that appears later or restarts, and one that drops the item (it says so with
// StatusNotifierItemUnregistered, or leaves it out of RegisteredStatusNotifierItems). A host
// may drop an item it failed to read; registering again gets it a fresh reading, a little
// later each time and a bounded number of times, so a host that always drops it is not pressed.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::platform::linux_desktop {

// Whether an entry of a watcher's list or signal is the item of `item_name` (the name it
// registered with) on the connection `unique_name`. Watchers write "name", "name/path" or
// "name@path".
bool names_item(std::string_view entry, std::string_view item_name, std::string_view unique_name);

// How long after its `drop`th drop in a row (from 1) the item registers again; none once it
// was dropped too often.
std::optional<std::chrono::milliseconds> reregistration_delay(int drop);

class SniRegistration {
 public:
  // On the UI thread, after the item's objects are exported and `item_name` is owned.
  // `host_changed` hears whether a watcher is on the bus.
  SniRegistration(GDBusConnection* bus, std::string item_name,
                  std::function<void(bool host)> host_changed);
  ~SniRegistration();
  SniRegistration(const SniRegistration&) = delete;
  SniRegistration& operator=(const SniRegistration&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelpa::platform::linux_desktop
