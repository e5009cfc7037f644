#pragma once
// System-wide shortcuts for tests: registrations kept in memory, key presses played by the test.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcuts.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Holds the registered accelerators and their actions. refuse(accelerator, text) plays
// another program holding that combination. Records "register_accelerator" (the accelerator)
// and "unregister_all".
class FakeGlobalShortcuts final : public platform::GlobalShortcuts, public CallRecorder {
 public:
  std::expected<void, std::string> register_accelerator(
      const std::string& accelerator,
      std::function<void(platform::KeyState state)> action) override;
  std::expected<void, std::string> unregister_all() override;
  bool available() override;
  void set_later_refusal_handler(std::function<void(std::string reason)> handler) override;

  // Plays a desktop that answers the last registration later, with a refusal; false when no
  // handler was set.
  bool refuse_later(const std::string& reason);
  void refuse(const std::string& accelerator, std::string text);
  // Plays a desktop that offers no global shortcuts: every registration fails with `text`.
  void offer_none(std::string text);
  std::vector<std::string> registered() const;
  // Runs the action of a registered accelerator as the desktop would; false when it is not
  // registered.
  bool press(const std::string& accelerator,
             platform::KeyState state = platform::KeyState::pressed);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::function<void(platform::KeyState)>> actions_;
  std::map<std::string, std::string> refused_;
  std::function<void(std::string)> later_refusal_;
  std::optional<std::string> none_offered_;
};

}  // namespace kelpa::fake_platform
