#pragma once
// Open at login for tests: a flag in memory in place of the desktop's autostart entry.

#include <mutex>
#include <vector>

#include "platform/autostart.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// The entry is a flag with its launch arguments. Records "enable" (the arguments),
// "disable" and "is_enabled"; a failed call changes nothing.
class FakeAutostart final : public platform::Autostart, public CallRecorder {
 public:
  std::expected<void, std::string> enable(const std::vector<std::string>& args) override {
    if (auto failure = record("enable", args)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    enabled_ = true;
    args_ = args;
    return {};
  }

  std::expected<void, std::string> disable() override {
    if (auto failure = record("disable")) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    enabled_ = false;
    args_.clear();
    return {};
  }

  std::expected<bool, std::string> is_enabled() override {
    if (auto failure = record("is_enabled")) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    return enabled_;
  }

  // Test set-up and inspection, not recorded.
  void set_entry(bool enabled, std::vector<std::string> args = {}) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    args_ = std::move(args);
  }
  bool entry_enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  std::vector<std::string> entry_args() const {
    std::lock_guard lock(mutex_);
    return args_;
  }

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::vector<std::string> args_;
};

}  // namespace kelpa::fake_platform
