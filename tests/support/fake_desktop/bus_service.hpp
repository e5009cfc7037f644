#pragma once
// One D-Bus service on its own connection to the session bus, served by its own thread with its
// own GLib main context, so the code under test keeps the default context to itself.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelpa::fake_desktop {

class BusService {
 public:
  BusService(std::string bus_name, std::string object_path, std::string introspection_xml);
  virtual ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Connects, exports the object and owns the name; false with the reason on failure.
  bool start(std::string* error = nullptr);
  void stop();
  // False once the bus has gone away (or before start).
  bool connected() const;

  // Waits until `ready` holds (checked under the recording lock) or the time is up.
  bool wait_until(const std::function<bool()>& ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

 protected:
  // On the service's thread.
  virtual void on_call(const std::string& sender, const std::string& method, GVariant* parameters,
                       GDBusMethodInvocation* invocation) = 0;
  virtual GVariant* on_property(const std::string& name);
  void emit(const char* signal, GVariant* args);

  std::mutex mutex_;  // guards what subclasses record
  std::condition_variable changed_;

 private:
  static void dispatch(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self);
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);

  std::string bus_name_;
  std::string object_path_;
  std::string xml_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
};

}  // namespace kelpa::fake_desktop
