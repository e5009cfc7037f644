#pragma once
// Owning handles for the GLib objects the back ends hold, and GError to text.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace kelpa::platform::linux_desktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// An owner for a boxed or ref-counted type with a free function of its own, for types the
// headers here don't know (WebKit's): `GOwnedPtr<WebKitUserStyleSheet,
// webkit_user_style_sheet_unref>`.
template <auto Free>
struct GFreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <class T, auto Free>
using GOwnedPtr = std::unique_ptr<T, GFreeWith<Free>>;

struct GDBusNodeInfoUnref {
  void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;

// An object exported on a connection, unexported when this goes; the connection outlives it.
class BusRegistration {
 public:
  BusRegistration() = default;
  BusRegistration(GDBusConnection* bus, guint id) : bus_(bus), id_(id) {}
  BusRegistration(BusRegistration&& other) noexcept
      : bus_(other.bus_), id_(std::exchange(other.id_, 0)) {}
  BusRegistration& operator=(BusRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      bus_ = other.bus_;
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~BusRegistration() { reset(); }
  explicit operator bool() const { return id_ != 0; }

 private:
  void reset() {
    if (id_ != 0) g_dbus_connection_unregister_object(bus_, std::exchange(id_, 0));
  }
  GDBusConnection* bus_ = nullptr;
  guint id_ = 0;
};

// A watch of a bus name, stopped when this goes.
class BusNameWatch {
 public:
  BusNameWatch() = default;
  explicit BusNameWatch(guint id) : id_(id) {}
  BusNameWatch(BusNameWatch&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  BusNameWatch& operator=(BusNameWatch&& other) noexcept {
    if (this != &other) {
      if (id_ != 0) g_bus_unwatch_name(id_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~BusNameWatch() {
    if (id_ != 0) g_bus_unwatch_name(id_);
  }

 private:
  guint id_ = 0;
};

// The error's message (remote D-Bus error names stripped), freeing the error.
inline std::string take_message(GError* error) {
  if (error == nullptr) return "unknown error";
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace kelpa::platform::linux_desktop
