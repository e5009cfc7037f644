#pragma once
// The single-instance lock for tests: the role the test chooses, later launches it plays.

#include <mutex>
#include <utility>

#include "platform/single_instance.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Answers the role the test sets (primary by default) and keeps the handler, so the test can
// play a later launch. Records "acquire" (the arguments, then the working folder).
class FakeSingleInstance final : public platform::SingleInstance, public CallRecorder {
 public:
  std::expected<platform::InstanceRole, std::string> acquire(
      const std::vector<std::string>& args, const std::string& working_dir,
      platform::SecondInstanceHandler handler) override {
    auto recorded = args;
    recorded.push_back(working_dir);
    if (auto failure = record("acquire", std::move(recorded))) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    if (role_ == platform::InstanceRole::primary) handler_ = std::move(handler);
    return role_;
  }

  void set_role(platform::InstanceRole role) {
    std::lock_guard lock(mutex_);
    role_ = role;
  }

  // A later launch hands over; false when no primary handler is held.
  bool launch_again(const std::vector<std::string>& args, const std::string& working_dir) {
    platform::SecondInstanceHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (!handler) return false;
    handler(args, working_dir);
    return true;
  }

 private:
  std::mutex mutex_;
  platform::InstanceRole role_ = platform::InstanceRole::primary;
  platform::SecondInstanceHandler handler_;
};

}  // namespace kelpa::fake_platform
