#pragma once
// The program's tray item read and driven over D-Bus, as a tray host does: its properties and
// its menu (com.canonical.dbusmenu).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::desktop_tests {

struct MenuEntry {
  std::int32_t id = 0;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

// A property of the item at `item` (its bus name); null when it has none.
inline GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

inline std::string string_property(GDBusConnection* bus, const std::string& item,
                                   const char* name) {
  GVariant* value = item_property(bus, item, name);
  if (value == nullptr) return "<none>";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(value, nullptr)
                     : g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "<other>";
  g_variant_unref(value);
  return text;
}

// The entries of the menu at `path`, in order.
inline std::vector<MenuEntry> menu(GDBusConnection* bus, const std::string& item,
                                   const std::string& path) {
  std::vector<MenuEntry> entries;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return entries;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &entry.id);
    props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) entry.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled != 0;
    const char* type = nullptr;
    if (g_variant_lookup(props, "type", "&s", &type))
      entry.separator = std::string(type) == "separator";
    entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

// True when the program answered the call.
inline bool click_menu(GDBusConnection* bus, const std::string& item, const std::string& path,
                       std::int32_t id) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << "menu call: " << error->message;
    g_error_free(error);
  }
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace kelpa::desktop_tests
