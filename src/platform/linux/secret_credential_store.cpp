#include "platform/linux/secret_credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {"work.kelpa.timer.Credential",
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
  return &value;
}

// Cancels the call when it outlives the limit; the call itself blocks on its own main context.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), watchdog_([this, limit](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, stop, limit, [] { return false; })) {
            if (!stop.stop_requested()) g_cancellable_cancel(cancellable_.get());
          }
        }) {}
  ~Deadline() {
    watchdog_.request_stop();
    watchdog_.join();
  }
  GCancellable* get() const { return cancellable_.get(); }

 private:
  GObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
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

SecretCredentialStore::SecretCredentialStore(std::chrono::milliseconds limit) : limit_(limit) {}

std::expected<std::optional<std::string>, CredentialError> SecretCredentialStore::read(
    const std::string& service, const std::string& account) {
  Deadline deadline(limit_);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), deadline.get(), &error, "service",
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
  Deadline deadline(limit_);
  GError* error = nullptr;
  std::string label = "Kelpa Timer (" + account + ")";
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), deadline.get(), &error,
      "service", service.c_str(), "account", account.c_str(), nullptr);
  if (!stored) return std::unexpected(to_error(error));
  return {};
}

std::expected<void, CredentialError> SecretCredentialStore::remove(const std::string& service,
                                                                   const std::string& account) {
  Deadline deadline(limit_);
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), deadline.get(), &error, "service", service.c_str(),
                             "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(to_error(error));
  return {};
}

}  // namespace kelpa::platform::linux_desktop
