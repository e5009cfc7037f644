#pragma once
// Desktop notifications for tests: kept for the test to read back.

#include <mutex>
#include <vector>

#include "platform/notifier.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Records call "show" (title, body). A failed show is not kept in shown().
class FakeNotifier final : public platform::Notifier, public CallRecorder {
 public:
  std::expected<void, std::string> show(const platform::Notification& notification) override {
    if (auto failure = record("show", {notification.title, notification.body})) {
      return std::unexpected(*failure);
    }
    std::lock_guard lock(mutex_);
    shown_.push_back(notification);
    return {};
  }

  std::vector<platform::Notification> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Notification> shown_;
};

}  // namespace kelpa::fake_platform
