#pragma once
// One D-Bus service on its own connection to the session bus, served by its own thread with its
// own GLib main context, so the code under test keeps the default context to itself. It owns one
// name and exports one or more objects, each with one interface of its introspection data.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelpa::fake_desktop {

// An object to export: its path and the name of its interface.
struct BusObject {
  std::string path;
  std::string interface;
};

class BusService {
 public:
  // One object, with the first interface of `introspection_xml`.
  BusService(std::string bus_name, std::string object_path, std::string introspection_xml);
  BusService(std::string bus_name, std::vector<BusObject> objects, std::string introspection_xml);
  virtual ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Connects, exports the object and owns the name; false with the reason on failure. May be
  // called again after stop(), as a service that comes back.
  bool start(std::string* error = nullptr);
  // Leaves the bus: the name loses its owner.
  void stop();
  // False once the bus has gone away (or before start).
  bool connected() const;

  // Waits until `ready` holds (checked under the recording lock) or the time is up.
  bool wait_until(const std::function<bool()>& ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

 protected:
  // On the service's thread; `object` is the path the call was made on.
  virtual void on_call(const std::string& sender, const std::string& object,
                       const std::string& method, GVariant* parameters,
                       GDBusMethodInvocation* invocation) = 0;
  virtual GVariant* on_property(const std::string& name);
  // A signal of the first object's interface, from it.
  void emit(const char* signal, GVariant* args);
  // A signal of `interface` from the object at `path`.
  void emit_from(const std::string& path, const std::string& interface, const char* signal,
                 GVariant* args);
  // Exports one more object at `path` with the interface of that name, on the service's thread;
  // 0 when it can't. It goes with unexport_object or at stop.
  guint export_object(const std::string& path, const std::string& interface);
  void unexport_object(guint id);
  // The service thread's context, for sources of its own (on the service's thread only).
  GMainContext* context() const { return context_; }

  std::mutex mutex_;  // guards what subclasses record
  std::condition_variable changed_;

 private:
  static void dispatch(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self);
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);

  std::string bus_name_;
  std::vector<BusObject> objects_;
  std::string xml_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> registrations_;
  std::thread thread_;
};

}  // namespace kelpa::fake_desktop
