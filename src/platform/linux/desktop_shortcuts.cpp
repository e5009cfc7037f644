#include "platform/linux/desktop_shortcuts.hpp"

#include <gio/gio.h>

#include <utility>

#include "platform/linux/keybinder_shortcuts.hpp"
#include "platform/linux/portal_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

std::unique_ptr<GlobalShortcuts> desktop_shortcuts(const std::string& app_id,
                                                   std::string description) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::unique_ptr<GlobalShortcuts> chosen;
  if (bus != nullptr && portal_offers_shortcuts(bus, app_id)) {
    chosen = std::make_unique<PortalShortcuts>(bus, std::move(description));
  } else {
    chosen = std::make_unique<KeybinderShortcuts>();
  }
  if (bus != nullptr) g_object_unref(bus);
  return chosen;
}

}  // namespace kelpa::platform::linux_desktop
