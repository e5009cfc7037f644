#pragma once
// The credential store for tests: entries in memory, failures on request.

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/credential_store.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// An in-memory store. Records "read", "write" (service, account, secret) and "remove".
// fail(name, text) fails a call with CredentialError::Kind::failed; set_unavailable(true)
// makes every call fail as a computer without a store would.
class FakeCredentialStore final : public platform::CredentialStore, public CallRecorder {
 public:
  using Error = platform::CredentialError;

  std::expected<std::optional<std::string>, Error> read(const std::string& service,
                                                        const std::string& account) override {
    if (auto failure = check(record("read", {service, account}))) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::optional<std::string>{};
    return it->second;
  }

  std::expected<void, Error> write(const std::string& service, const std::string& account,
                                   const std::string& secret) override {
    if (auto failure = check(record("write", {service, account, secret}))) {
      return std::unexpected(*failure);
    }
    std::lock_guard lock(mutex_);
    entries_[{service, account}] = secret;
    return {};
  }

  std::expected<void, Error> remove(const std::string& service,
                                    const std::string& account) override {
    if (auto failure = check(record("remove", {service, account}))) {
      return std::unexpected(*failure);
    }
    std::lock_guard lock(mutex_);
    entries_.erase({service, account});
    return {};
  }

  // Test set-up and inspection, not recorded.
  void put(const std::string& service, const std::string& account, std::string secret) {
    std::lock_guard lock(mutex_);
    entries_[{service, account}] = std::move(secret);
  }
  std::optional<std::string> secret(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void set_unavailable(bool unavailable, std::string text = "no secret service is running") {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable ? std::optional<std::string>(std::move(text)) : std::nullopt;
  }

 private:
  std::optional<Error> check(const std::optional<std::string>& failure) const {
    std::lock_guard lock(mutex_);
    if (unavailable_) return Error{Error::Kind::unavailable, *unavailable_};
    if (failure) return Error{Error::Kind::failed, *failure};
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> unavailable_;
};

}  // namespace kelpa::fake_platform
