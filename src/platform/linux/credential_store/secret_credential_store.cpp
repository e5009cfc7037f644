#include "platform/linux/credential_store/secret_credential_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/glib/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

SecretSchema make_schema(const char* name) {
  return {name,
          SECRET_SCHEMA_NONE,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          },
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

// libsecret matches the schema's name (the "xdg:schema" attribute) in every lookup and removal.
const SecretSchema* schema(CredentialItems items) {
  static const SecretSchema program = make_schema("work.kelpa.timer.Credential");
  static const SecretSchema demo = make_schema("work.kelpa.timer.DemoCredential");
  return items == CredentialItems::demo ? &demo : &program;
}

using SteadyClock = std::chrono::steady_clock;

// When a call must be cancelled. A prompt (a keyring to create or unlock) moves it to
// `prompt_limit` from the moment the prompt is shown, since a person answers it.
struct DeadlineState {
  std::mutex mutex;
  std::condition_variable_any moved;
  SteadyClock::time_point until;  // guarded by mutex
  std::chrono::milliseconds prompt_limit{0};

  void prompt_shown() {
    std::lock_guard lock(mutex);
    until = std::max(until, SteadyClock::now() + prompt_limit);
    moved.notify_all();
  }
};

// libsecret shows a prompt by calling org.freedesktop.Secret.Prompt.Prompt on the shared
// session bus connection; this filter sees our outgoing calls there.
GDBusMessage* watch_for_prompt(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                               gpointer data) {
  if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Secret.Prompt") == 0 &&
      g_strcmp0(g_dbus_message_get_member(message), "Prompt") == 0) {
    (*static_cast<std::shared_ptr<DeadlineState>*>(data))->prompt_shown();
  }
  return message;
}

// Cancels the call when it outlives its limit; the call itself blocks on its own main context.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::chrono::milliseconds prompt_limit)
      : cancellable_(g_cancellable_new()), state_(std::make_shared<DeadlineState>()) {
    state_->until = SteadyClock::now() + limit;
    state_->prompt_limit = prompt_limit;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // Without a bus the call fails at once; there is nothing to watch.
    if (bus_) {
      // The filter may still run after its removal; its copy of the state is freed only then.
      filter_ = g_dbus_connection_add_filter(
          bus_.get(), watch_for_prompt, new std::shared_ptr<DeadlineState>(state_),
          [](gpointer data) { delete static_cast<std::shared_ptr<DeadlineState>*>(data); });
    }
    watchdog_ =
        std::jthread([state = state_, cancellable = cancellable_.get()](std::stop_token stop) {
          std::unique_lock lock(state->mutex);
          for (;;) {
            const auto until = state->until;
            if (state->moved.wait_until(lock, stop, until, [&] { return state->until != until; }))
              continue;
            if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
            return;
          }
        });
  }
  ~Deadline() {
    watchdog_.request_stop();
    watchdog_.join();
    if (filter_ != 0) g_dbus_connection_remove_filter(bus_.get(), filter_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_.get(); }

 private:
  GObjectPtr<GCancellable> cancellable_;
  std::shared_ptr<DeadlineState> state_;
  GObjectPtr<GDBusConnection> bus_;
  guint filter_ = 0;
  std::jthread watchdog_;
};

CredentialError to_error(GError* error) {
  bool unavailable =
      error != nullptr &&
      (error->domain == G_DBUS_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
       g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED) || error->domain == G_SPAWN_ERROR);
  bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  std::string message =
      timed_out ? std::string("the credential store did not answer in time") : take_message(error);
  if (timed_out) g_error_free(error);
  return {unavailable ? CredentialError::Kind::unavailable : CredentialError::Kind::failed,
          message};
}

constexpr const char* kSecrets = "org.freedesktop.secrets";

// A D-Bus call to the Secret Service within `limit`; none, and the error kept, on failure.
GVariantPtr call_secrets(GDBusConnection* bus, const char* path, const char* interface,
                         const char* method, GVariant* parameters, const char* reply_type,
                         std::chrono::milliseconds limit, GError** error) {
  return GVariantPtr(g_dbus_connection_call_sync(bus, kSecrets, path, interface, method, parameters,
                                                 G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                 static_cast<int>(limit.count()), nullptr, error));
}

CredentialError did_not_answer() {
  return {CredentialError::Kind::failed, "the credential store did not answer in time"};
}

// The Locked property of the collection at `path`: none, with `error` set, when the call
// failed; `otherwise` when the service answers something that is not a boolean.
std::optional<bool> collection_locked(GDBusConnection* bus, const char* path,
                                      std::chrono::milliseconds limit, bool otherwise,
                                      GError** error) {
  GVariantPtr reply = call_secrets(
      bus, path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)", limit, error);
  if (!reply) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  const GVariantPtr value(inner);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return otherwise;
  return g_variant_get_boolean(value.get()) != FALSE;
}

// Asks the service to take a prompt of ours off the screen; it then ends the prompt as turned
// down.
void dismiss_prompt(GDBusConnection* bus, const std::string& prompt,
                    std::chrono::milliseconds limit) {
  GError* ignored = nullptr;
  (void)call_secrets(bus, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Dismiss",
                     g_variant_new("()"), "()", limit, &ignored);
  g_clear_error(&ignored);
}

}  // namespace

// The prompts that calls of one store show now, so that a quit can take them away.
struct SecretCredentialStore::ShownPrompts {
  std::mutex mutex;
  std::set<std::string> paths;  // guarded by mutex
};

namespace {

using ShownPrompts = SecretCredentialStore::ShownPrompts;
using Asking = std::shared_ptr<std::function<void(bool)>>;

// One prompt of the Secret Service, shown and waited for on a main context of this call's own,
// where the signals that end it arrive.
class PromptRun {
 public:
  // `collection`: the keyring the prompt unlocks; empty for one it makes.
  PromptRun(GDBusConnection* bus, std::string prompt, std::string collection,
            std::chrono::milliseconds limit)
      : bus_(bus),
        prompt_(std::move(prompt)),
        collection_(std::move(collection)),
        limit_(limit),
        context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
    completed_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_completed, this, nullptr);
    // The keyring unlocked by another program while our prompt waits: the prompt has nothing
    // left to ask.
    if (!collection_.empty()) {
      changed_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.Secret.Service",
                                                    "CollectionChanged", "/org/freedesktop/secrets",
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    on_collection_changed, this, nullptr);
    }
  }
  ~PromptRun() {
    g_dbus_connection_signal_unsubscribe(bus_, completed_);
    if (changed_ != 0) g_dbus_connection_signal_unsubscribe(bus_, changed_);
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  PromptRun(const PromptRun&) = delete;
  PromptRun& operator=(const PromptRun&) = delete;

  // Shows the prompt and waits `prompt_limit` for the person's answer; then the prompt is
  // dismissed and the service has the call limit to end it. Fails unless the person agreed.
  std::expected<void, CredentialError> run(std::chrono::milliseconds prompt_limit) {
    GError* error = nullptr;
    if (!call_secrets(bus_, prompt_.c_str(), "org.freedesktop.Secret.Prompt", "Prompt",
                      g_variant_new("(s)", ""), "()", limit_, &error)) {
      return std::unexpected(to_error(error));
    }
    wait_until(SteadyClock::now() + prompt_limit);
    if (!over_) {
      // Nobody answered: the prompt goes, as the person's "no" would take it.
      dismiss_prompt(bus_, prompt_, limit_);
      wait_until(SteadyClock::now() + limit_);
      return std::unexpected(did_not_answer());
    }
    if (dismissed_) {
      return std::unexpected(
          CredentialError{CredentialError::Kind::failed, "the keyring's prompt was dismissed"});
    }
    return {};
  }

 private:
  static void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    auto* self = static_cast<PromptRun*>(data);
    gboolean dismissed = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
      g_variant_get_child(parameters, 0, "b", &dismissed);
    self->over_ = true;
    self->dismissed_ = dismissed != FALSE;
  }
  static void on_collection_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant*, gpointer data) {
    static_cast<PromptRun*>(data)->unlocked_elsewhere_ = true;
  }

  // Whether our keyring is unlocked now; a service that can't say counts as locked.
  bool unlocked_now() {
    GError* ignored = nullptr;
    const auto locked = collection_locked(bus_, collection_.c_str(), limit_, true, &ignored);
    g_clear_error(&ignored);
    return !locked.value_or(true);
  }

  // Runs the context until the prompt is over or `until` passes.
  void wait_until(SteadyClock::time_point until) {
    while (!over_) {
      if (std::exchange(unlocked_elsewhere_, false) && unlocked_now()) {
        dismiss_prompt(bus_, prompt_, limit_);
        over_ = true;
        dismissed_ = false;
        return;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
      if (left <= 0) return;
      const GOwnedPtr<GSource, g_source_unref> wake(g_timeout_source_new(static_cast<guint>(left)));
      g_source_set_callback(
          wake.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(wake.get(), context_.get());
      g_main_context_iteration(context_.get(), TRUE);
      g_source_destroy(wake.get());
    }
  }

  GDBusConnection* bus_;
  std::string prompt_;
  std::string collection_;
  std::chrono::milliseconds limit_;
  GOwnedPtr<GMainContext, g_main_context_unref> context_;
  guint completed_ = 0;
  guint changed_ = 0;
  bool over_ = false;
  bool dismissed_ = true;
  bool unlocked_elsewhere_ = false;
};

// A prompt run while the store's prompt watcher is told, and a quit can dismiss it.
std::expected<void, CredentialError> run_prompt(GDBusConnection* bus, const std::string& prompt,
                                                const std::string& collection,
                                                std::chrono::milliseconds limit,
                                                std::chrono::milliseconds prompt_limit,
                                                const Asking& asking, ShownPrompts& shown) {
  PromptRun run(bus, prompt, collection, limit);
  {
    std::lock_guard lock(shown.mutex);
    shown.paths.insert(prompt);
  }
  if (asking && *asking) (*asking)(true);
  auto answered = run.run(prompt_limit);
  if (asking && *asking) (*asking)(false);
  std::lock_guard lock(shown.mutex);
  shown.paths.erase(prompt);
  return answered;
}

// Makes the default collection ready before libsecret is called: unlocked, and made where
// `may_create` and there is none, with the store's prompt run above. libsecret would run such a
// prompt itself, and answers its task twice, or never, when the prompt ends in a "no" or is
// cancelled. Where the service can't be asked here, libsecret's own call says what is wrong.
std::expected<void, CredentialError> open_default_collection(bool may_create,
                                                             std::chrono::milliseconds limit,
                                                             std::chrono::milliseconds prompt_limit,
                                                             const Asking& asking,
                                                             ShownPrompts& shown) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return {};
  GError* error = nullptr;
  // A service that doesn't answer in time fails here, rather than once more in libsecret.
  auto left_alone = [&]() -> std::expected<void, CredentialError> {
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    if (timed_out) return std::unexpected(did_not_answer());
    return {};
  };
  GVariantPtr alias =
      call_secrets(bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                   "ReadAlias", g_variant_new("(s)", "default"), "(o)", limit, &error);
  if (!alias) return left_alone();
  const gchar* path = nullptr;
  g_variant_get(alias.get(), "(&o)", &path);
  std::string prompt = "/";
  if (g_strcmp0(path, "/") == 0) {
    if (!may_create) return {};
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Default keyring"));
    GVariantPtr made = call_secrets(
        bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "CreateCollection",
        g_variant_new("(a{sv}s)", &properties, "default"), "(oo)", limit, &error);
    if (!made) return left_alone();
    const gchar* made_prompt = nullptr;
    g_variant_get(made.get(), "(&o&o)", nullptr, &made_prompt);
    prompt = made_prompt;
  } else {
    const auto locked = collection_locked(bus.get(), path, limit, false, &error);
    if (!locked) return left_alone();
    if (!*locked) return {};
    const gchar* paths[] = {path, nullptr};
    GVariantPtr unlocked = call_secrets(
        bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
        g_variant_new("(@ao)", g_variant_new_objv(paths, -1)), "(aoo)", limit, &error);
    if (!unlocked) return left_alone();
    const gchar* unlock_prompt = nullptr;
    g_variant_get(unlocked.get(), "(@ao&o)", nullptr, &unlock_prompt);
    prompt = unlock_prompt;
  }
  if (prompt == "/") return {};
  return run_prompt(bus.get(), prompt,
                    g_strcmp0(path, "/") == 0 ? std::string() : std::string(path), limit,
                    prompt_limit, asking, shown);
}

}  // namespace

SecretCredentialStore::SecretCredentialStore(CredentialItems items, std::chrono::milliseconds limit,
                                             std::chrono::milliseconds prompt_limit)
    : items_(items),
      limit_(limit),
      prompt_limit_(prompt_limit),
      prompts_(std::make_shared<ShownPrompts>()) {}

std::expected<std::optional<std::string>, CredentialError> SecretCredentialStore::read(
    const std::string& service, const std::string& account) {
  if (auto opened = open_default_collection(false, limit_, prompt_limit_, asking_, *prompts_);
      !opened)
    return std::unexpected(opened.error());
  Deadline deadline(limit_, prompt_limit_);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(items_), deadline.get(), &error, "service",
                                              service.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(to_error(error));
  if (secret == nullptr) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

std::expected<void, CredentialError> SecretCredentialStore::write(const std::string& service,
                                                                  const std::string& account,
                                                                  const std::string& secret) {
  const bool demo = items_ == CredentialItems::demo;
  if (auto opened = open_default_collection(!demo, limit_, prompt_limit_, asking_, *prompts_);
      !opened)
    return std::unexpected(opened.error());
  Deadline deadline(limit_, prompt_limit_);
  GError* error = nullptr;
  // libsecret would make a default collection where there is none; the demo never makes one
  // of the user's.
  if (demo) {
    GObjectPtr<SecretService> secrets(
        secret_service_get_sync(SECRET_SERVICE_NONE, deadline.get(), &error));
    if (error != nullptr) return std::unexpected(to_error(error));
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &error));
    if (error != nullptr) return std::unexpected(to_error(error));
    if (!collection) {
      return std::unexpected(CredentialError{
          CredentialError::Kind::failed, "there is no default keyring, and the demo makes none"});
    }
  }
  std::string label = (demo ? "Kelpa Timer demo (" : "Kelpa Timer (") + account + ")";
  gboolean stored = secret_password_store_sync(
      schema(items_), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), deadline.get(),
      &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (!stored) return std::unexpected(to_error(error));
  return {};
}

std::expected<void, CredentialError> SecretCredentialStore::remove(const std::string& service,
                                                                   const std::string& account) {
  if (auto opened = open_default_collection(false, limit_, prompt_limit_, asking_, *prompts_);
      !opened)
    return std::unexpected(opened.error());
  Deadline deadline(limit_, prompt_limit_);
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(schema(items_), deadline.get(), &error, "service", service.c_str(),
                             "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(to_error(error));
  return {};
}

std::expected<bool, CredentialError> SecretCredentialStore::holds(const std::string& service,
                                                                  const std::string& account) {
  // GLib's own text for a missing bus speaks of X11 and autolaunching.
  if (GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)); !bus) {
    return std::unexpected(
        CredentialError{CredentialError::Kind::unavailable, "there is no session bus here"});
  }
  Deadline deadline(limit_, prompt_limit_);
  GError* error = nullptr;
  GList* found =
      secret_password_search_sync(schema(items_), SECRET_SEARCH_ALL, deadline.get(), &error,
                                  "service", service.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(to_error(error));
  const bool any = found != nullptr;
  g_list_free_full(found, g_object_unref);
  return any;
}

std::expected<bool, CredentialError> SecretCredentialStore::locked() {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    return std::unexpected(
        CredentialError{CredentialError::Kind::unavailable, "there is no session bus here"});
  }
  GError* error = nullptr;
  GVariantPtr alias =
      call_secrets(bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                   "ReadAlias", g_variant_new("(s)", "default"), "(o)", limit_, &error);
  if (!alias) return std::unexpected(to_error(error));
  const gchar* path = nullptr;
  g_variant_get(alias.get(), "(&o)", &path);
  if (g_strcmp0(path, "/") == 0) return false;
  const auto is_locked = collection_locked(bus.get(), path, limit_, false, &error);
  if (!is_locked) return std::unexpected(to_error(error));
  return *is_locked;
}

void SecretCredentialStore::watch_changes(std::function<void()> changed) {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  auto shared = std::make_shared<std::function<void()>>(std::move(changed));
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kSecrets, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        // libsecret keeps its connection to the service that went, whose session the new one
        // doesn't know: the next call makes a new one.
        secret_service_disconnect();
        (**static_cast<std::shared_ptr<std::function<void()>>*>(data))();
      },
      nullptr, new std::shared_ptr<std::function<void()>>(shared),
      [](gpointer data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); });
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  for (unsigned id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus.get(), id);
  subscriptions_.clear();
  // A keyring unlocked (or locked) by another program: the service says its collection
  // changed, and its properties too.
  const auto subscribe = [&](const char* interface, const char* member, const char* arg0) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus.get(), kSecrets, interface, member, nullptr, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { (**static_cast<std::shared_ptr<std::function<void()>>*>(data))(); },
        new std::shared_ptr<std::function<void()>>(shared),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); }));
  };
  subscribe("org.freedesktop.Secret.Service", "CollectionChanged", nullptr);
  subscribe("org.freedesktop.DBus.Properties", "PropertiesChanged",
            "org.freedesktop.Secret.Collection");
}

void SecretCredentialStore::watch_prompts(std::function<void(bool shown)> asking) {
  asking_ = std::make_shared<std::function<void(bool)>>(std::move(asking));
}

void SecretCredentialStore::dismiss_prompts() {
  std::set<std::string> paths;
  {
    std::lock_guard lock(prompts_->mutex);
    paths = prompts_->paths;
  }
  if (paths.empty()) return;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // Each call then ends as turned down, when the service says the prompt is over.
  for (const std::string& path : paths) dismiss_prompt(bus.get(), path, limit_);
}

SecretCredentialStore::~SecretCredentialStore() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (subscriptions_.empty()) return;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  for (unsigned id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus.get(), id);
}

}  // namespace kelpa::platform::linux_desktop
