#include "platform/linux/secret_credential_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/glib_handles.hpp"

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

}  // namespace

SecretCredentialStore::SecretCredentialStore(CredentialItems items, std::chrono::milliseconds limit,
                                             std::chrono::milliseconds prompt_limit)
    : items_(items), limit_(limit), prompt_limit_(prompt_limit) {}

std::expected<std::optional<std::string>, CredentialError> SecretCredentialStore::read(
    const std::string& service, const std::string& account) {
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
  Deadline deadline(limit_, prompt_limit_);
  GError* error = nullptr;
  const bool demo = items_ == CredentialItems::demo;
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

}  // namespace kelpa::platform::linux_desktop
