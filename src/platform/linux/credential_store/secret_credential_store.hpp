#pragma once
// The credential store on the Secret Service (libsecret): one item per service and account in
// the default collection. There is no plaintext fallback.
//
// make run's demo may share the user's Secret Service with an installed copy of the program.
// Its items have a schema of their own, so neither ever reads, replaces or removes the other's,
// and it stores only into a default collection that is already there.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/credential_store.hpp"

namespace kelpa::platform::linux_desktop {

// Whose items a store reads and writes.
enum class CredentialItems {
  program,  // schema "work.kelpa.timer.Credential"
  demo,     // schema "work.kelpa.timer.DemoCredential"
};

class SecretCredentialStore final : public CredentialStore {
 public:
  // Every call is cancelled when the store has not answered within `limit`. A keyring to
  // create or unlock first shows a prompt, which the person has `prompt_limit` to answer; then
  // it is dismissed. A prompt not agreed to fails the call.
  explicit SecretCredentialStore(CredentialItems items = CredentialItems::program,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10),
                                 std::chrono::milliseconds prompt_limit = std::chrono::minutes(2));

  std::expected<std::optional<std::string>, CredentialError> read(
      const std::string& service, const std::string& account) override;
  std::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                             const std::string& secret) override;
  std::expected<void, CredentialError> remove(const std::string& service,
                                              const std::string& account) override;
  std::expected<bool, CredentialError> locked() override;
  // Whether the entry is there, locked or not. Unlocks nothing, so it never shows a prompt.
  std::expected<bool, CredentialError> holds(const std::string& service,
                                             const std::string& account);
  // Watches the Secret Service's bus name and its collections: each time the name gets an
  // owner or a collection changes (locked or unlocked), `changed` runs on the calling thread's
  // main context.
  void watch_changes(std::function<void()> changed) override;
  void watch_prompts(std::function<void(bool shown)> asking) override;
  void dismiss_prompts() override;
  ~SecretCredentialStore() override;

  struct ShownPrompts;

 private:
  CredentialItems items_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds prompt_limit_;
  unsigned watch_ = 0;
  std::vector<unsigned> subscriptions_;
  std::shared_ptr<std::function<void(bool)>> asking_;
  std::shared_ptr<ShownPrompts> prompts_;
};

}  // namespace kelpa::platform::linux_desktop
