#include "support/fake_desktop/fake_secret_service.hpp"

#include <future>
#include <utility>

namespace kelpa::fake_desktop {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kDefaultPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";

constexpr const char* kXml = R"xml(<node>
 <interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession">
   <arg type="s" direction="in"/><arg type="v" direction="in"/>
   <arg type="v" direction="out"/><arg type="o" direction="out"/>
  </method>
  <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <property name="Collections" type="ao" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Collection">
  <method name="CreateItem">
   <arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
   <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/>
  </method>
  <property name="Label" type="s" access="read"/>
  <property name="Locked" type="b" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Prompt">
  <method name="Prompt"><arg type="s" direction="in"/></method>
  <method name="Dismiss"/>
  <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
 </interface>
</node>)xml";

}  // namespace

FakeSecretService::FakeSecretService(std::chrono::milliseconds prompt_delay)
    : prompt_delay_(prompt_delay) {}

FakeSecretService::~FakeSecretService() {
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (bus_ != nullptr) g_object_unref(bus_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
}

bool FakeSecretService::start(std::string* error_text) {
  std::promise<std::string> started;
  auto result = started.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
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
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus_ == nullptr) return fail("can't connect");
    node_ = g_dbus_node_info_new_for_xml(kXml, &error);
    if (node_ == nullptr) return fail("bad introspection");
    static const GDBusInterfaceVTable vtable = {
        &FakeSecretService::dispatch, &FakeSecretService::property, nullptr, {}};
    const std::pair<const char*, int> objects[] = {
        {kServicePath, 0}, {kDefaultPath, 1}, {kCollectionPath, 1}, {kPromptPath, 2}};
    for (const auto& [path, interface] : objects) {
      guint id = g_dbus_connection_register_object(bus_, path, node_->interfaces[interface],
                                                   &vtable, this, nullptr, &error);
      if (id == 0) return fail("can't export");
      registrations_.push_back(id);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) return fail("can't own org.freedesktop.secrets");
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    if (code != 1) return fail("org.freedesktop.secrets is taken");
    started.set_value("");
    g_main_loop_run(loop_);
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
  });
  std::string problem = result.get();
  if (!problem.empty()) {
    thread_.join();
    if (error_text != nullptr) *error_text = problem;
    return false;
  }
  return true;
}

std::vector<std::string> FakeSecretService::stored_labels() {
  std::lock_guard lock(mutex_);
  return stored_labels_;
}

int FakeSecretService::prompts_shown() {
  std::lock_guard lock(mutex_);
  return prompts_;
}

void FakeSecretService::dispatch(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<FakeSecretService*>(self)->on_call(path, method, parameters, invocation);
}

GVariant* FakeSecretService::property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* name, GError**, gpointer) {
  std::string_view n(name);
  if (n == "Collections") {
    const gchar* paths[] = {kCollectionPath, nullptr};
    return g_variant_new_objv(paths, -1);
  }
  if (n == "Label") return g_variant_new_string("Login");
  return g_variant_new_boolean(FALSE);  // Locked
}

void FakeSecretService::on_call(const std::string&, const std::string& method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
  if (method == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::string_view(algorithm) != "plain") {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath));
    return;
  }
  if (method == "ReadAlias") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
    return;
  }
  if (method == "CreateItem") {
    GVariant* properties = g_variant_get_child_value(parameters, 0);
    const gchar* label = nullptr;
    if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label))
      pending_labels_.emplace_back(label);
    g_variant_unref(properties);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
    return;
  }
  if (method == "Prompt") {
    {
      std::lock_guard lock(mutex_);
      ++prompts_;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The person answers after a while.
    GSource* answer = g_timeout_source_new(static_cast<guint>(prompt_delay_.count()));
    g_source_set_callback(
        answer,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<FakeSecretService*>(data);
          {
            std::lock_guard lock(self->mutex_);
            for (auto& label : self->pending_labels_) self->stored_labels_.push_back(label);
          }
          self->pending_labels_.clear();
          g_dbus_connection_emit_signal(
              self->bus_, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
              g_variant_new("(b@v)", FALSE,
                            g_variant_new_variant(g_variant_new_object_path(
                                "/org/freedesktop/secrets/collection/login/1"))),
              nullptr);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(answer, context_);
    g_source_unref(answer);
    return;
  }
  // Dismiss: the prompt goes away as the user's "no" would.
  pending_labels_.clear();
  g_dbus_method_invocation_return_value(invocation, nullptr);
  g_dbus_connection_emit_signal(
      bus_, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
      g_variant_new("(b@v)", TRUE, g_variant_new_variant(g_variant_new_object_path("/"))), nullptr);
}

}  // namespace kelpa::fake_desktop
