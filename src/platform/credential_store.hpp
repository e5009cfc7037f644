#pragma once
// Secrets kept by the desktop's credential store, one per service name and account. Calls
// block for one store call: run them on tasks, never on the UI thread.

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kelpa::platform {

struct CredentialError {
  enum class Kind {
    unavailable,  // there is no store to open on this computer / session
    failed,       // the store refused the call
  };
  Kind kind = Kind::failed;
  std::string message;  // the store's own description
  bool operator==(const CredentialError&) const = default;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when there is no such entry (not an error).
  virtual std::expected<std::optional<std::string>, CredentialError> read(
      const std::string& service, const std::string& account) = 0;
  // Creates the entry or replaces its secret.
  virtual std::expected<void, CredentialError> write(const std::string& service,
                                                     const std::string& account,
                                                     const std::string& secret) = 0;
  // Removing an entry that does not exist succeeds.
  virtual std::expected<void, CredentialError> remove(const std::string& service,
                                                      const std::string& account) = 0;
  // Whether reading or writing now would first ask the person to unlock the keyring. Never
  // shows a prompt.
  virtual std::expected<bool, CredentialError> locked() { return false; }
  // Calls `changed` each time the store appears (again) or a keyring of it is locked or
  // unlocked, on the thread that called this: what failed may now go through. Once, before the
  // calls above are used on other threads.
  virtual void watch_changes(std::function<void()> changed) { (void)changed; }
  // Calls `asking` with true when one of the calls above shows the person a prompt (a keyring
  // to unlock) and with false once it is over, on that call's thread. Once, before the calls
  // above are used on other threads.
  virtual void watch_prompts(std::function<void(bool shown)> asking) { (void)asking; }
  // Ends, as turned down, the prompts that calls of this store show now. Any thread.
  virtual void dismiss_prompts() {}
};

}  // namespace kelpa::platform
