#include "support/fake_desktop/fake_watcher.hpp"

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

void FakeWatcher::on_call(const std::string& sender, const std::string&, const std::string& method,
                          GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (method == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::string name = service;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({name, sender});
    }
    changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit("StatusNotifierItemRegistered", g_variant_new("(s)", name.c_str()));
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_property(const std::string& name) {
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  if (name == "RegisteredStatusNotifierItems") {
    std::lock_guard lock(mutex_);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : items_) g_variant_builder_add(&builder, "s", item.service.c_str());
    return g_variant_builder_end(&builder);
  }
  return nullptr;
}

}  // namespace kelpa::fake_desktop
