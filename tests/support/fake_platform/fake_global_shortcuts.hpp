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
  void register_accelerator(const std::string& accelerator,
                            std::function<void(const platform::KeyEvent& key)> action,
                            std::function<void(platform::BindingOutcome outcome)> done) override;
  std::expected<void, std::string> unregister_all() override;
  bool available() override;

  // From now on the outcome of a registration waits for answer_later, as where the desktop
  // answers later.
  void answer_later();
  // Answers the last registration that waits; false when none waits (or it was replaced).
  bool answer(platform::BindingOutcome outcome);
  void refuse(const std::string& accelerator, std::string text);
  // Plays a desktop that offers no global shortcuts: every registration fails with `text`.
  void offer_none(std::string text);
  std::vector<std::string> registered() const;
  // Runs the action of a registered accelerator as the desktop would; false when it is not
  // registered.
  bool press(const std::string& accelerator,
             platform::KeyEvent key = {platform::KeyState::pressed, {}});

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::function<void(const platform::KeyEvent&)>> actions_;
  std::map<std::string, std::string> refused_;
  std::optional<std::string> none_offered_;
  bool later_ = false;
  std::function<void(platform::BindingOutcome)> waiting_;
};

}  // namespace kelpa::fake_platform
