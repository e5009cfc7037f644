#include "platform/linux/dbus_notifier.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "platform/linux/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {

DbusNotifier::DbusNotifier(std::string app_name, std::string desktop_entry, int call_timeout_ms)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      call_timeout_ms_(call_timeout_ms) {}

std::expected<void, std::string> DbusNotifier::show(const Notification& notification) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return std::unexpected(take_message(error));

  GCharPtr body(g_markup_escape_text(notification.body.c_str(), -1));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(desktop_entry_.c_str()));
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "",
                                 notification.title.c_str(), body.get(), nullptr, &hints, -1);
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms_, nullptr, &error));
  if (!reply) return std::unexpected(take_message(error));
  return {};
}

}  // namespace kelpa::platform::linux_desktop
