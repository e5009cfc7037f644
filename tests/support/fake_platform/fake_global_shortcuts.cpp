/*
 * Keeps accelerator actions in a map that the test fires with press. Each registration is answered
 * through its done callback, either at once or, after answer_later, when the test calls answer.
 * Refusals come from record failures, from offer_none (every registration) or from refuse (one
 * accelerator), and a refused registration stores no action. Only one pending callback is held at
 * a time.
 */
#include "support/fake_platform/fake_global_shortcuts.hpp"

#include <utility>

namespace kelpa::fake_platform {

void FakeGlobalShortcuts::register_accelerator(
    const std::string& accelerator, std::function<void(const platform::KeyEvent&)> action,
    std::function<void(platform::BindingOutcome)> done) {
  auto refusal = [](std::string text) {
    return std::unexpected(platform::ShortcutRefusal{std::move(text), false});
  };
  if (auto failure = record("register_accelerator", {accelerator})) {
    done(refusal(*failure));
    return;
  }
  platform::BindingOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    // A new registration drops any callback still waiting, so answer only ever reaches the most
    // recent one.
    waiting_ = nullptr;
    if (none_offered_) {
      outcome = refusal(*none_offered_);
    } else if (auto it = refused_.find(accelerator); it != refused_.end()) {
      outcome = refusal(it->second);
    } else {
      // The action is stored before the outcome is known. Under answer_later, a later refusing
      // answer clears every stored action.
      actions_[accelerator] = std::move(action);
      if (later_) {
        waiting_ = std::move(done);
        return;
      }
    }
  }
  // done runs after the lock is released, so it may call back into this object.
  done(std::move(outcome));
}

std::expected<void, std::string> FakeGlobalShortcuts::unregister_all() {
  if (auto failure = record("unregister_all")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  actions_.clear();
  waiting_ = nullptr;
  return {};
}

bool FakeGlobalShortcuts::available() {
  std::lock_guard lock(mutex_);
  return !none_offered_;
}

void FakeGlobalShortcuts::offer_none(std::string text) {
  std::lock_guard lock(mutex_);
  none_offered_ = std::move(text);
}

void FakeGlobalShortcuts::answer_later() {
  std::lock_guard lock(mutex_);
  later_ = true;
}

bool FakeGlobalShortcuts::answer(platform::BindingOutcome outcome) {
  std::function<void(platform::BindingOutcome)> done;
  {
    std::lock_guard lock(mutex_);
    done = std::exchange(waiting_, nullptr);
    // A refused binding holds no keys.
    if (done && !outcome) actions_.clear();
  }
  if (!done) return false;
  done(std::move(outcome));
  return true;
}

void FakeGlobalShortcuts::refuse(const std::string& accelerator, std::string text) {
  std::lock_guard lock(mutex_);
  refused_[accelerator] = std::move(text);
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [accelerator, action] : actions_) out.push_back(accelerator);
  return out;
}

bool FakeGlobalShortcuts::press(const std::string& accelerator, platform::KeyEvent key) {
  std::function<void(const platform::KeyEvent&)> action;
  {
    std::lock_guard lock(mutex_);
    auto it = actions_.find(accelerator);
    if (it == actions_.end()) return false;
    action = it->second;
  }
  // The action is copied out and run without the lock, so it may register or unregister
  // accelerators.
  if (action) action(key);
  return true;
}

}  // namespace kelpa::fake_platform
