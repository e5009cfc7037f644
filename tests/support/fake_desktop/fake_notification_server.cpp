/*
 * A fake org.freedesktop.Notifications server on BusService. Notify unpacks its arguments, records
 * a ReceivedNotification under mutex_, wakes waiters and replies with the new count as the id. In
 * silent mode the call is recorded but its invocation is kept unanswered. GetCapabilities and
 * GetServerInformation return fixed values, and any other method gets an empty reply.
 */
#include "support/fake_desktop/fake_notification_server.hpp"

namespace kelpa::fake_desktop {

FakeNotificationServer::FakeNotificationServer()
    : BusService("org.freedesktop.Notifications", "/org/freedesktop/Notifications", R"xml(<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
</node>)xml") {}

void FakeNotificationServer::set_silent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

std::vector<ReceivedNotification> FakeNotificationServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

// The count includes notifications received earlier. It gives false if the count is not reached
// within the default scaled limit of wait_until.
bool FakeNotificationServer::wait_for_notifications(std::size_t count) {
  return wait_until([&] { return received_.size() >= count; });
}

void FakeNotificationServer::on_call(const std::string&, const std::string&,
                                     const std::string& method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
  if (method == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings borrow from `parameters` and stay valid only while it lives, so they are
    // copied into `note` before the call returns. The actions iterator is freed unread, and the
    // hints dict is a new reference that is released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    g_variant_iter_free(actions);
    // Fields in struct order: the desktop entry starts empty, and the image size starts at zero
    // until the hints fill them.
    ReceivedNotification note{app, summary, body, "", timeout, icon, 0, 0};
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) note.desktop_entry = entry;
    // image-data is read only when it has exactly the (iiibiiay) type; its first two children are
    // the width and the height.
    if (GVariant* image =
            g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
      g_variant_get_child(image, 0, "i", &note.image_width);
      g_variant_get_child(image, 1, "i", &note.image_height);
      g_variant_unref(image);
    }
    g_variant_unref(hints);
    bool silent = false;
    guint32 id = 0;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(note);
      // The id is the notification's position counting from 1; for example, the third Notify gets
      // 3. replaces_id is not used, so a replacing call still gets a new id.
      id = static_cast<guint32>(received_.size());
      silent = silent_;
      // A silent server keeps the invocation and never returns it, so the caller waits until its
      // own call timeout.
      if (silent) unanswered_.push_back(invocation);
    }
    // Waiters are woken after the lock is released; wait_until rechecks its condition under the
    // lock.
    changed_.notify_all();
    if (!silent) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    return;
  }
  if (method == "GetCapabilities") {
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    return;
  }
  if (method == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fake-notifications", "kelpa", "1", "1.2"));
    return;
  }
  // CloseNotification and any other method get an empty reply; nothing is recorded and no
  // NotificationClosed is sent.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace kelpa::fake_desktop
