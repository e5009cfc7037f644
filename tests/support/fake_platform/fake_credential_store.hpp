#pragma once
// The credential store for tests: entries in memory, failures on request.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/credential_store.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// An in-memory store. Records "read", "write" (service, account, secret) and "remove".
// fail(name, text) fails a call with CredentialError::Kind::failed; set_unavailable(true)
// makes every call fail as a computer without a store would; hold_writes(true) keeps every
// write waiting, as a prompt nobody has answered yet does (shown to the prompt watcher), until
// hold_writes(false); hold_reads(true) does the same to reads; dismiss_prompts() ends what is
// held so as a prompt turned down ends it; come_back() is a store that went away appearing
// again, or unlocked.
class FakeCredentialStore final : public platform::CredentialStore, public CallRecorder {
 public:
  using Error = platform::CredentialError;

  std::expected<std::optional<std::string>, Error> read(const std::string& service,
                                                        const std::string& account) override {
    if (auto dismissed = wait_while(reading_held_)) return std::unexpected(*dismissed);
    if (auto failure = check(record("read", {service, account}))) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::optional<std::string>{};
    return it->second;
  }

  std::expected<void, Error> write(const std::string& service, const std::string& account,
                                   const std::string& secret) override {
    if (auto dismissed = wait_while(holding_)) return std::unexpected(*dismissed);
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

  std::expected<bool, Error> locked() override {
    std::lock_guard lock(mutex_);
    if (unavailable_) return std::unexpected(Error{Error::Kind::unavailable, *unavailable_});
    return locked_;
  }
  void set_locked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
  }
  void watch_changes(std::function<void()> back) override {
    std::lock_guard lock(mutex_);
    back_ = std::move(back);
  }
  void watch_prompts(std::function<void(bool)> asking) override {
    std::lock_guard lock(mutex_);
    asking_ = std::move(asking);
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
  void hold_writes(bool hold) {
    {
      std::lock_guard lock(mutex_);
      holding_ = hold;
    }
    released_.notify_all();
  }
  void hold_reads(bool hold) {
    {
      std::lock_guard lock(mutex_);
      reading_held_ = hold;
    }
    released_.notify_all();
  }
  void dismiss_prompts() override {
    {
      std::lock_guard lock(mutex_);
      if (writes_waiting_ == 0) return;
      ++dismissals_;
    }
    released_.notify_all();
  }
  void come_back() {
    set_unavailable(false);
    std::function<void()> back;
    {
      std::lock_guard lock(mutex_);
      back = back_;
    }
    if (back) back();
  }
  std::size_t writes_waiting() const {
    std::lock_guard lock(mutex_);
    return writes_waiting_;
  }

 private:
  // Waits while `held` (one of the hold flags), shown to the prompt watcher; the prompt's
  // refusal when it was dismissed meanwhile.
  std::optional<Error> wait_while(const bool& held) {
    std::unique_lock lock(mutex_);
    const bool prompted = held;
    std::function<void(bool)> asking = asking_;
    if (prompted && asking) {
      lock.unlock();
      asking(true);
      lock.lock();
    }
    const std::size_t dismissals = dismissals_;
    ++writes_waiting_;
    released_.wait(lock, [&] { return !held || dismissals_ != dismissals; });
    --writes_waiting_;
    const bool dismissed = dismissals_ != dismissals;
    lock.unlock();
    if (prompted && asking) asking(false);
    if (dismissed) return Error{Error::Kind::failed, "the keyring's prompt was dismissed"};
    return std::nullopt;
  }

  std::optional<Error> check(const std::optional<std::string>& failure) const {
    std::lock_guard lock(mutex_);
    if (unavailable_) return Error{Error::Kind::unavailable, *unavailable_};
    if (failure) return Error{Error::Kind::failed, *failure};
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> unavailable_;
  std::condition_variable released_;
  bool holding_ = false;
  bool reading_held_ = false;
  std::size_t dismissals_ = 0;
  std::size_t writes_waiting_ = 0;
  std::function<void()> back_;
  std::function<void(bool)> asking_;
  bool locked_ = false;
};

}  // namespace kelpa::fake_platform
