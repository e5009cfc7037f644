/*
 * Runs one D-Bus service on a thread of its own. start creates a GLib context and loop, then the
 * thread connects to the session bus, parses the introspection XML, registers each object and
 * requests the bus name. It reports the outcome through a promise and then runs the loop until
 * stop quits it. Method calls and property reads reach the subclass's on_call and on_property
 * through the static dispatch and property functions, which get `this` as user data. Subclasses
 * record under mutex_ and notify changed_, and wait_until waits on that condition.
 */
#include "support/fake_desktop/bus_service.hpp"

#include <algorithm>
#include <future>
#include <utility>

#include "support/time_scale.hpp"

namespace kelpa::fake_desktop {

// An empty interface name stands for the first interface in the XML; start resolves it to the real
// name.
BusService::BusService(std::string bus_name, std::string object_path, std::string xml)
    : BusService(std::move(bus_name), {BusObject{std::move(object_path), ""}}, std::move(xml)) {}

BusService::BusService(std::string bus_name, std::vector<BusObject> objects, std::string xml)
    : bus_name_(std::move(bus_name)), objects_(std::move(objects)), xml_(std::move(xml)) {}

BusService::~BusService() { stop(); }

// The promise carries an empty string on success and a reason otherwise. start blocks on it, so it
// returns only once the name is owned or the attempt has failed.
bool BusService::start(std::string* error_text) {
  std::promise<std::string> started;
  auto result = started.get_future();
  // A fresh context and loop are made on each start; stop unrefs them and nulls the pointers, so a
  // restart after stop does not reuse old ones.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Capturing `started` by reference holds up because start does not return before the thread has
  // set the promise.
  thread_ = std::thread([this, &started] {
    // The connection made below on this thread dispatches its calls on this context, which is the
    // one the loop at the end iterates.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // Appends the GError text, if any, clears it and sets the promise. It returns void, so `return
    // fail(...)` ends the thread's work at once.
    auto fail = [&](std::string what) {
      if (error != nullptr) {
        what += ": ";
        what += error->message;
        g_clear_error(&error);
      }
      started.set_value(what);
    };
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return fail("no session bus");
    // This is a new connection of its own rather than the shared session connection. The
    // message-bus flag makes it register with the bus daemon and get a unique name before it is
    // used.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus_ == nullptr) return fail("can't connect");
    node_ = g_dbus_node_info_new_for_xml(xml_.c_str(), &error);
    if (node_ == nullptr) return fail("bad introspection");
    // One vtable serves every object: all calls go to dispatch and all reads go to property. There
    // is no setter entry.
    static const GDBusInterfaceVTable vtable = {
        &BusService::dispatch, &BusService::property, nullptr, {}};
    for (BusObject& object : objects_) {
      // An empty name picks the XML's first interface. The resolved name is written back into the
      // object so that emit can use it later.
      GDBusInterfaceInfo* interface =
          object.interface.empty()
              ? node_->interfaces[0]
              : g_dbus_node_info_lookup_interface(node_, object.interface.c_str());
      if (interface == nullptr) return fail("no interface " + object.interface);
      object.interface = interface->name;
      guint id = g_dbus_connection_register_object(bus_, object.path.c_str(), interface, &vtable,
                                                   this, nullptr, &error);
      if (id == 0) return fail("can't export " + object.path);
      registrations_.push_back(id);
    }
    // The name is requested directly from the bus daemon with a 5000 ms timeout; the flags value
    // is passed as written.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) return fail("can't own " + bus_name_);
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    // Any result code other than 1 is reported as the name being taken.
    if (code != 1) return fail(bus_name_ + " is taken");
    // Success is reported only after every object is exported and the name is owned. The loop then
    // serves calls until stop quits it.
    started.set_value("");
    g_main_loop_run(loop_);
    // The exports are undone and the connection is closed on this thread after the loop ends,
    // before the context is popped.
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
  });
  std::string problem = result.get();
  // On failure the thread has already returned, so the join is short. Objects registered before
  // the failure are unregistered here; the connection and the other handles are left for stop or
  // the destructor to release.
  if (!problem.empty()) {
    thread_.join();
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    registrations_.clear();
    if (error_text != nullptr) *error_text = problem;
    return false;
  }
  return true;
}

// Quits and joins the thread first, so no callback is still running. It then releases the
// connection, the node info, the loop and the context, nulling each so that a second stop does
// nothing and connected() turns false.
void BusService::stop() {
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  registrations_.clear();
  if (bus_ != nullptr) g_object_unref(std::exchange(bus_, nullptr));
  if (node_ != nullptr) g_dbus_node_info_unref(std::exchange(node_, nullptr));
  if (loop_ != nullptr) g_main_loop_unref(std::exchange(loop_, nullptr));
  if (context_ != nullptr) g_main_context_unref(std::exchange(context_, nullptr));
}

// `ready` runs with mutex_ held at the start and on every wakeup, and its last result is returned.
// The limit is stretched by the test time scale, and wakeups come only from a subclass notifying
// changed_.
bool BusService::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, testing::scaled(limit), ready);
}

// By default there are no properties: null makes property() answer with an unknown-property error.
GVariant* BusService::on_property(const std::string&) { return nullptr; }

// Uses the same vtable as start. It gives 0 without a reason when the interface is not in the XML
// or the registration fails.
guint BusService::export_object(const std::string& path, const std::string& interface) {
  static const GDBusInterfaceVTable vtable = {
      &BusService::dispatch, &BusService::property, nullptr, {}};
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node_, interface.c_str());
  if (info == nullptr) return 0;
  guint id =
      g_dbus_connection_register_object(bus_, path.c_str(), info, &vtable, this, nullptr, nullptr);
  if (id != 0) registrations_.push_back(id);
  return id;
}

void BusService::unexport_object(guint id) {
  // Dropping the id from the list keeps the loop's end from unregistering it a second time.
  std::erase(registrations_, id);
  g_dbus_connection_unregister_object(bus_, id);
}

// Emits from the first object, with the interface name that start resolved.
void BusService::emit(const char* signal, GVariant* args) {
  emit_from(objects_.front().path, objects_.front().interface, signal, args);
}

void BusService::emit_from(const std::string& path, const std::string& interface,
                           const char* signal, GVariant* args) {
  // Not started (or stopped): nobody to tell.
  if (bus_ == nullptr) {
    // Sinking and then unreffing frees a floating args value, so a signal built for a stopped
    // service is not leaked.
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  // A null destination broadcasts the signal to every listener; a floating args value is consumed
  // by the call.
  g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), interface.c_str(), signal, args,
                                nullptr);
}

void BusService::dispatch(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self) {
  // The interface name is not passed on; on_call tells objects apart only by path.
  static_cast<BusService*>(self)->on_call(sender, path, method, parameters, invocation);
}

GVariant* BusService::property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer self) {
  // A null value from the subclass becomes an UnknownProperty error that names the property.
  GVariant* value = static_cast<BusService*>(self)->on_property(name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  return value;
}

// True only between a successful connect and stop, and only while the bus has not closed the
// connection.
bool BusService::connected() const { return bus_ != nullptr && !g_dbus_connection_is_closed(bus_); }

}  // namespace kelpa::fake_desktop
