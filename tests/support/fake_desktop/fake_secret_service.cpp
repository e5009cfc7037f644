/*
 * A fake Secret Service with one collection, reachable both at its own path and at the default
 * alias path, plus one prompt object. Sessions use only the plain algorithm. CreateItem stores the
 * item's label and secret while the collection is unlocked and refuses while it is locked. Unlock
 * on a locked collection returns the prompt path. Prompt then answers after prompt_delay_ as set
 * by set_answer, sending the lock-change signals and Completed. Replies that go through answer()
 * can be held back by set_slowness on the service thread's context.
 */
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
  <method name="Unlock">
   <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
  </method>
  <property name="Collections" type="ao" access="read"/>
  <signal name="CollectionChanged"><arg type="o"/></signal>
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

// The alias path and the collection path both export the Collection interface, so callers that
// resolve the alias and callers that use the path directly both work.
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

// Copied under the lock in storing order; the labels line up by index with stored_secrets().
std::vector<std::string> FakeSecretService::stored_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const Item& item : stored_) labels.push_back(item.label);
  return labels;
}

std::vector<std::string> FakeSecretService::stored_secrets() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> secrets;
  for (const Item& item : stored_) secrets.push_back(item.secret);
  return secrets;
}

// An unchanged state sends no signal. lock_changed runs after the lock is released because it
// takes mutex_ itself.
void FakeSecretService::set_locked(bool locked) {
  {
    std::lock_guard lock(mutex_);
    if (locked_ == locked) return;
    locked_ = locked;
  }
  lock_changed();
}

// What gnome-keyring says when a collection is locked or unlocked.
void FakeSecretService::lock_changed() {
  // CollectionChanged comes from the service first, then PropertiesChanged from the collection
  // with the new Locked value and an empty invalidated list.
  emit_from(kServicePath, "org.freedesktop.Secret.Service", "CollectionChanged",
            g_variant_new("(o)", kCollectionPath));
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  {
    std::lock_guard lock(mutex_);
    // Locked is read under the lock because set_locked and the prompt timer both change it.
    g_variant_builder_add(&changed, "{sv}", "Locked", g_variant_new_boolean(locked_));
  }
  emit_from(kCollectionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.freedesktop.Secret.Collection", &changed, nullptr));
}

void FakeSecretService::set_answer(bool yes) {
  std::lock_guard lock(mutex_);
  yes_ = yes;
}

void FakeSecretService::set_slowness(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slowness_ = delay;
}

// Returns `value` to the caller, after the slowness set.
void FakeSecretService::answer(GDBusMethodInvocation* invocation, GVariant* value) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    delay = slowness_;
  }
  // With no slowness set, the reply goes out at once on the current thread.
  if (delay.count() == 0) {
    g_dbus_method_invocation_return_value(invocation, value);
    return;
  }
  struct Late {
    GDBusMethodInvocation* invocation;
    GVariant* value;
  };
  // The floating value is sunk so it survives until the timer fires. The Late record owns that
  // reference and is deleted in the callback.
  auto* late = new Late{invocation, value ? g_variant_ref_sink(value) : nullptr};
  // The timer runs on the service thread's context; for example, a slowness of 200 ms sends the
  // reply about 200 ms later. Other calls are served meanwhile, so replies can come out of order.
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* late = static_cast<Late*>(data);
        g_dbus_method_invocation_return_value(late->invocation, late->value);
        if (late->value) g_variant_unref(late->value);
        delete late;
        return G_SOURCE_REMOVE;
      },
      late, nullptr);
  g_source_attach(source, context());
  g_source_unref(source);
}

int FakeSecretService::prompts_shown() {
  std::lock_guard lock(mutex_);
  return prompts_;
}

GVariant* FakeSecretService::on_property(const std::string& name) {
  // Collections always lists the one collection and Label is fixed. Any other name, Locked
  // included, gets the current locked flag as a boolean.
  if (name == "Collections") {
    const gchar* paths[] = {kCollectionPath, nullptr};
    return g_variant_new_objv(paths, -1);
  }
  if (name == "Label") return g_variant_new_string("Login");
  std::lock_guard lock(mutex_);
  return g_variant_new_boolean(locked_ ? TRUE : FALSE);
}

// An unlock that went through gives the collections unlocked; a dismissed prompt an empty text.
void FakeSecretService::complete_prompt(bool dismissed) {
  const gchar* unlocked[] = {kCollectionPath, nullptr};
  // Completed carries an empty string when dismissed and the array of unlocked collection paths
  // otherwise, wrapped in a variant.
  GVariant* result = dismissed ? g_variant_new_string("") : g_variant_new_objv(unlocked, -1);
  emit_from(kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
            g_variant_new("(b@v)", dismissed ? TRUE : FALSE, g_variant_new_variant(result)));
}

void FakeSecretService::on_call(const std::string&, const std::string&, const std::string& method,
                                GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (method == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    // Only "plain" is accepted. The output is an empty-string variant and the same fixed session
    // path, so every caller shares one session.
    if (std::string_view(algorithm) != "plain") {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
      return;
    }
    answer(invocation,
           g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath));
    return;
  }
  if (method == "ReadAlias") {
    answer(invocation, g_variant_new("(o)", kCollectionPath));
    return;
  }
  if (method == "CreateItem") {
    Item item;
    // Child 0 is the properties dict; without the Item.Label key the label stays empty.
    GVariant* properties = g_variant_get_child_value(parameters, 0);
    const gchar* label = nullptr;
    if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label))
      item.label = label;
    g_variant_unref(properties);
    // In the (oayays) secret struct, child 2 is the value bytes. They are copied by size, so zero
    // bytes inside the secret are kept.
    GVariant* secret = g_variant_get_child_value(parameters, 1);
    GVariant* value = g_variant_get_child_value(secret, 2);
    gsize size = 0;
    const auto* bytes =
        static_cast<const char*>(g_variant_get_fixed_array(value, &size, sizeof(guchar)));
    item.secret.assign(bytes, size);
    g_variant_unref(value);
    g_variant_unref(secret);
    bool locked = false;
    {
      // Reading the flag and storing the item happen under one lock, so an item is never stored
      // once the collection counts as locked.
      std::lock_guard lock(mutex_);
      locked = locked_;
      if (!locked) stored_.push_back(item);
    }
    if (locked) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.Secret.Error.IsLocked",
                                                 "Cannot create an item in a locked collection");
      return;
    }
    // Every item gets the same item path, and "/" as the prompt.
    answer(invocation, g_variant_new("(oo)", "/org/freedesktop/secrets/collection/login/1", "/"));
    return;
  }
  if (method == "Unlock") {
    const gchar* unlocked[] = {kCollectionPath, nullptr};
    bool locked = false;
    {
      std::lock_guard lock(mutex_);
      locked = locked_;
    }
    // When unlocked, the collection is returned with "/" as the prompt. When locked, the list is
    // empty and the prompt path is returned, so the caller has to call Prompt.
    if (!locked) {
      answer(invocation, g_variant_new("(@ao@o)", g_variant_new_objv(unlocked, -1),
                                       g_variant_new_object_path("/")));
      return;
    }
    // Marks a prompt that the timer may still complete; Dismiss clears the mark.
    prompt_pending_ = true;
    answer(invocation, g_variant_new("(@ao@o)", g_variant_new_objv(nullptr, 0),
                                     g_variant_new_object_path(kPromptPath)));
    return;
  }
  if (method == "Prompt") {
    {
      std::lock_guard lock(mutex_);
      ++prompts_;
    }
    // Prompt returns at once; the person's answer comes later through the timer, after
    // prompt_delay_.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The person answers after a while.
    GSource* answer = g_timeout_source_new(static_cast<guint>(prompt_delay_.count()));
    g_source_set_callback(
        answer,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<FakeSecretService*>(data);
          if (!self->prompt_pending_) return G_SOURCE_REMOVE;  // dismissed meanwhile
          bool yes = true;
          {
            std::lock_guard lock(self->mutex_);
            // A yes unlocks under the lock, then lock_changed signals it and Completed follows
            // with dismissed false. A no leaves the collection locked and sends Completed just as
            // a dismissal would.
            yes = self->yes_;
            if (yes) self->locked_ = false;
          }
          self->prompt_pending_ = false;
          if (yes) self->lock_changed();
          self->complete_prompt(!yes);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(answer, context());
    g_source_unref(answer);
    return;
  }
  // Dismiss: the prompt ends as the person's "no" would.
  prompt_pending_ = false;
  // Every method not matched above ends up here, not only Dismiss. Completed is emitted before the
  // empty method reply.
  complete_prompt(true);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace kelpa::fake_desktop
