/*
 * Serves the GlobalShortcuts portal and the host registry at one object path, and answers each
 * method according to the Answer chosen at construction. CreateSession and BindShortcuts reply at
 * once with a request path, then emit Response on that path. Close unexports a session. Everything
 * tests read is written under mutex_ and followed by changed_.notify_all(), so the wait_for_
 * helpers wake up. open_sessions_ is touched only on the service thread. press emits signals
 * directly, with no incoming call.
 */
#include "support/fake_desktop/fake_shortcuts_portal.hpp"

namespace kelpa::fake_desktop {
namespace {

// Both interfaces live here, and every request and session path is built under it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

// A{sv} string value, or "".
std::string lookup_text(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(dict, key, "&s", &value) ? value : "";
}

}  // namespace

// The Session interface is declared in the XML but not exported here; each session path is
// exported on its own in CreateSession.
FakeShortcutsPortal::FakeShortcutsPortal(Answer answer)
    : BusService("org.freedesktop.portal.Desktop",
                 {BusObject{kPath, "org.freedesktop.portal.GlobalShortcuts"},
                  BusObject{kPath, "org.freedesktop.host.portal.Registry"}},
                 R"xml(<node>
 <interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession">
   <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
  </method>
  <method name="BindShortcuts">
   <arg type="o" name="session_handle" direction="in"/>
   <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
   <arg type="s" name="parent_window" direction="in"/>
   <arg type="a{sv}" name="options" direction="in"/>
   <arg type="o" name="request_handle" direction="out"/>
  </method>
  <signal name="Activated">
   <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
  <signal name="Deactivated">
   <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
 </interface>
 <interface name="org.freedesktop.host.portal.Registry">
  <method name="Register">
   <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
  </method>
 </interface>
</node>)xml"),
      answer_(answer) {}

FakeShortcutsPortal::~FakeShortcutsPortal() { stop(); }

std::vector<BoundShortcut> FakeShortcutsPortal::bound() {
  std::lock_guard lock(mutex_);
  return bound_;
}

// Counts shortcuts bound over all BindShortcuts calls together, so two binds of three shortcuts
// each reach 6.
bool FakeShortcutsPortal::wait_for_bound(std::size_t count) {
  return wait_until([&] { return bound_.size() >= count; });
}

std::vector<std::string> FakeShortcutsPortal::session_tokens() {
  std::lock_guard lock(mutex_);
  return session_tokens_;
}

std::size_t FakeShortcutsPortal::binds() {
  std::lock_guard lock(mutex_);
  return binds_;
}

bool FakeShortcutsPortal::wait_for_binds(std::size_t count) {
  return wait_until([&] { return binds_ >= count; });
}

std::vector<std::string> FakeShortcutsPortal::registered_app_ids() {
  std::lock_guard lock(mutex_);
  return app_ids_;
}

// Emits Activated and then Deactivated with timestamp 0. Each signal builds its own options dict
// because g_variant_builder_end consumes the builder, and "@a{sv}" takes the finished value.
void FakeShortcutsPortal::press(const BoundShortcut& shortcut, const std::string& token) {
  for (const char* signal : {"Activated", "Deactivated"}) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!token.empty())
      g_variant_builder_add(&options, "{sv}", "activation_token",
                            g_variant_new_string(token.c_str()));
    emit_from(kPath, "org.freedesktop.portal.GlobalShortcuts", signal,
              g_variant_new("(ost@a{sv})", shortcut.session.c_str(), shortcut.id.c_str(),
                            guint64{0}, g_variant_builder_end(&options)));
  }
}

// Drops the leading ':' of the unique name and turns dots into underscores, so ":1.42" with token
// "t" gives ".../request/1_42/t". sender must not be empty, since substr(1) throws on an empty
// string. A missing handle_token leaves the path ending in "/".
std::string FakeShortcutsPortal::request_path(const std::string& sender, GVariant* options) {
  std::string part = sender.substr(1);
  for (char& c : part) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/request/" + part + "/" + lookup_text(options, "handle_token");
}

void FakeShortcutsPortal::on_call(const std::string& sender, const std::string& object,
                                  const std::string& method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
  // The reply comes before the Response signal, so the caller already holds the handle when the
  // signal arrives. Code 0 is success, 1 means the user declined and 2 is any other error.
  auto respond = [&](const std::string& request, guint32 code, GVariant* results) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    emit_from(request, "org.freedesktop.portal.Request", "Response",
              g_variant_new("(u@a{sv})", code, results));
  };
  if (method == "Register") {
    const gchar* app_id = nullptr;
    // The nullptr skips the options dict.
    g_variant_get(parameters, "(&sa{sv})", &app_id, nullptr);
    {
      std::lock_guard lock(mutex_);
      app_ids_.push_back(app_id);
    }
    changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // object is the session path. Closing an unknown path still succeeds. Erasing the path lets the
  // same token open a session again.
  if (method == "Close") {
    if (auto it = open_sessions_.find(object); it != open_sessions_.end()) {
      unexport_object(it->second);
      open_sessions_.erase(it);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (method == "CreateSession") {
    GVariant* options = g_variant_get_child_value(parameters, 0);
    std::string request = request_path(sender, options);
    std::string part = sender.substr(1);
    for (char& c : part) {
      if (c == '.') c = '_';
    }
    // The session path has the same shape as a request path, with the caller part made the same
    // way and the session_handle_token at the end.
    const std::string token = lookup_text(options, "session_handle_token");
    std::string session = std::string(kPath) + "/session/" + part + "/" + token;
    // Safe to drop here because both lookups returned copies.
    g_variant_unref(options);
    {
      std::lock_guard lock(mutex_);
      // The token is recorded even when the session is refused or never answered.
      session_tokens_.push_back(token);
    }
    changed_.notify_all();
    // silent hands out the request path but never emits Response and exports no session.
    if (answer_ == Answer::silent) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      return;
    }
    // A path that is still open gets code 2 with empty results, and nothing is exported.
    if (open_sessions_.contains(session)) {
      respond(request, 2, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
      return;
    }
    // The session is exported before Response, so the caller can Close it as soon as it learns the
    // path.
    open_sessions_[session] = export_object(session, "org.freedesktop.portal.Session");
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // A string, as the portal sends it.
    g_variant_builder_add(&results, "{sv}", "session_handle",
                          g_variant_new_string(session.c_str()));
    respond(request, 0, g_variant_builder_end(&results));
    return;
  }
  if (method == "BindShortcuts") {
    const gchar* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    GVariant* options = nullptr;
    // parent_window is skipped. session borrows from parameters and lasts for this call. "@a{sv}"
    // gives options its own reference, which the next lines drop.
    g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, &options);
    std::string request = request_path(sender, options);
    g_variant_unref(options);
    {
      std::lock_guard lock(mutex_);
      // Counted before the Answer is checked, so failed and refused binds count too.
      ++binds_;
    }
    changed_.notify_all();
    if (answer_ == Answer::fail) {
      // The loop below won't run on this path, so the iterator is freed here.
      g_variant_iter_free(shortcuts);
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the shortcut service isn't running");
      return;
    }
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    std::vector<BoundShortcut> asked;
    // Each requested shortcut is echoed back, with its preferred trigger given as
    // trigger_description. properties is unreffed on every pass.
    while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
      asked.push_back({session, id, lookup_text(properties, "description"),
                       lookup_text(properties, "preferred_trigger")});
      GVariantBuilder given;
      g_variant_builder_init(&given, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&given, "{sv}", "description",
                            g_variant_new_string(asked.back().description.c_str()));
      g_variant_builder_add(&given, "{sv}", "trigger_description",
                            g_variant_new_string(asked.back().preferred_trigger.c_str()));
      g_variant_builder_add(&list, "(sa{sv})", id, &given);
      g_variant_unref(properties);
    }
    g_variant_iter_free(shortcuts);
    GVariant* given = g_variant_builder_end(&list);
    if (answer_ == Answer::bind_nothing) {
      // The built list is floating: it is sunk and dropped, and an empty array is sent in its
      // place.
      g_variant_unref(g_variant_ref_sink(given));
      given = g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0);
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", given);
    // Only Answer::bind records into bound_. refuse and user_refuses still send the shortcuts in
    // results, but with code 2 or 1.
    if (answer_ == Answer::bind) {
      std::lock_guard lock(mutex_);
      bound_.insert(bound_.end(), asked.begin(), asked.end());
    }
    changed_.notify_all();
    const guint32 code = answer_ == Answer::refuse ? 2 : answer_ == Answer::user_refuses ? 1 : 0;
    respond(request, code, g_variant_builder_end(&results));
    return;
  }
  // Reached by any method not handled above.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             method.c_str());
}

GVariant* FakeShortcutsPortal::on_property(const std::string& name) {
  if (name == "version") return g_variant_new_uint32(1);
  return nullptr;
}

}  // namespace kelpa::fake_desktop
