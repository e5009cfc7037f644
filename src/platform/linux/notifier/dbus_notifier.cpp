#include "platform/linux/notifier/dbus_notifier.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/xdg/icon_theme.hpp"

namespace kelpa::platform::linux_desktop {

namespace {

// The notification protocol's "image-data" hint: (iiibiiay) RGBA rows.
GVariant* image_data(const util::RgbaImage& icon) {
  const auto width = static_cast<gint32>(icon.width);
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.pixels.data(), icon.pixels.size(), 1);
  return g_variant_new("(iiibii@ay)", width, static_cast<gint32>(icon.height), width * 4, TRUE, 8,
                       4, bytes);
}

}  // namespace

DbusNotifier::DbusNotifier(std::string app_name, std::string desktop_entry, util::RgbaImage icon,
                           int call_timeout_ms)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      icon_(std::move(icon)),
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
  // The themed icon once it is installed; until then its pixels.
  const bool themed = icon_theme_has(desktop_entry_);
  if (!themed && !icon_.pixels.empty())
    g_variant_builder_add(&hints, "{sv}", "image-data", image_data(icon_));
  GVariant* args =
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, themed ? desktop_entry_.c_str() : "",
                    notification.title.c_str(), body.get(), nullptr, &hints, -1);
  // No G_DBUS_CALL_FLAGS_NO_AUTO_START: desktops that start their server on demand get it
  // started by the bus.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, call_timeout_ms_, nullptr, &error));
  if (!reply) return std::unexpected(take_message(error));
  return {};
}

}  // namespace kelpa::platform::linux_desktop
