/*
 * Fakes a tray watcher. Every RegisterStatusNotifierItem call appends to items_, while listed_
 * gains each service name only once. listed_ is what the RegisteredStatusNotifierItems property
 * returns. drop removes a name from listed_ only, so items() keeps the full history. Reads of the
 * list are counted under mutex_ and notified through changed_, so tests can wait on registrations.
 */
#include "support/fake_desktop/fake_watcher.hpp"

#include <algorithm>

namespace kelpa::fake_desktop {

FakeWatcher::FakeWatcher()
    : BusService("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>)xml") {}

std::vector<RegisteredItem> FakeWatcher::items() {
  std::lock_guard lock(mutex_);
  return items_;
}

bool FakeWatcher::wait_for_items(std::size_t count) {
  return wait_until([&] { return items_.size() >= count; });
}

std::size_t FakeWatcher::list_reads() {
  std::lock_guard lock(mutex_);
  return list_reads_;
}

// Builds a fresh "as" value from listed_ on each call; an empty list gives an empty array.
GVariant* FakeWatcher::listed_property() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& service : listed_) g_variant_builder_add(&builder, "s", service.c_str());
  return g_variant_builder_end(&builder);
}

// The new list is built under the lock, and the signals go out after it is released. An unknown
// service changes nothing but still emits PropertiesChanged.
void FakeWatcher::drop(const std::string& service, Drop how) {
  GVariant* list = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::erase(listed_, service);
    list = listed_property();
  }
  if (how == Drop::signal)
    emit("StatusNotifierItemUnregistered", g_variant_new("(s)", service.c_str()));
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&changed, "{sv}", "RegisteredStatusNotifierItems", list);
  // The new list is sent inline, with an empty invalidated-properties list.
  emit_from("/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}@as)", "org.kde.StatusNotifierWatcher", &changed,
                          g_variant_new_strv(nullptr, 0)));
}

void FakeWatcher::on_call(const std::string& sender, const std::string&, const std::string& method,
                          GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (method == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::string name = service;
    {
      std::lock_guard lock(mutex_);
      // A service that registers twice appears twice in items_, paired with the sender's unique
      // name.
      items_.push_back({name, sender});
      if (std::ranges::find(listed_, name) == listed_.end()) listed_.push_back(name);
    }
    changed_.notify_all();
    // The reply goes out before the Registered signal.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit("StatusNotifierItemRegistered", g_variant_new("(s)", name.c_str()));
    return;
  }
  // RegisterStatusNotifierHost and any other method succeed with no effect.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_property(const std::string& name) {
  // A host is always reported as registered.
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  if (name == "RegisteredStatusNotifierItems") {
    std::lock_guard lock(mutex_);
    // Counted under the lock and notified, so a test can wait for a reread.
    ++list_reads_;
    changed_.notify_all();
    return listed_property();
  }
  return nullptr;
}

}  // namespace kelpa::fake_desktop
