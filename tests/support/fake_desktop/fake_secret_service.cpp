#include "support/fake_desktop/fake_secret_service.hpp"

#include <mutex>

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
    : BusService("org.freedesktop.secrets",
                 {{kServicePath, "org.freedesktop.Secret.Service"},
                  {kDefaultPath, "org.freedesktop.Secret.Collection"},
                  {kCollectionPath, "org.freedesktop.Secret.Collection"},
                  {kPromptPath, "org.freedesktop.Secret.Prompt"}},
                 kXml),
      prompt_delay_(prompt_delay) {}

// Stopped here, before the members the service thread uses go.
FakeSecretService::~FakeSecretService() { stop(); }

std::vector<std::string> FakeSecretService::stored_labels() {
  std::lock_guard lock(mutex_);
  return stored_labels_;
}

int FakeSecretService::prompts_shown() {
  std::lock_guard lock(mutex_);
  return prompts_;
}

GVariant* FakeSecretService::on_property(const std::string& name) {
  if (name == "Collections") {
    const gchar* paths[] = {kCollectionPath, nullptr};
    return g_variant_new_objv(paths, -1);
  }
  if (name == "Label") return g_variant_new_string("Login");
  return g_variant_new_boolean(FALSE);  // Locked
}

void FakeSecretService::complete_prompt(bool dismissed, const char* result) {
  emit_from(kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
            g_variant_new("(b@v)", dismissed ? TRUE : FALSE,
                          g_variant_new_variant(g_variant_new_object_path(result))));
}

void FakeSecretService::on_call(const std::string&, const std::string&, const std::string& method,
                                GVariant* parameters, GDBusMethodInvocation* invocation) {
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
          self->complete_prompt(false, "/org/freedesktop/secrets/collection/login/1");
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(answer, context());
    g_source_unref(answer);
    return;
  }
  // Dismiss: the prompt goes away as the user's "no" would.
  pending_labels_.clear();
  g_dbus_method_invocation_return_value(invocation, nullptr);
  complete_prompt(true, "/");
}

}  // namespace kelpa::fake_desktop
