#include "support/fake_platform/fake_global_shortcuts.hpp"

#include <utility>

namespace kelpa::fake_platform {

std::expected<void, std::string> FakeGlobalShortcuts::register_accelerator(
    const std::string& accelerator, std::function<void(platform::KeyState)> action) {
  if (auto failure = record("register_accelerator", {accelerator})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  if (none_offered_) return std::unexpected(*none_offered_);
  if (auto it = refused_.find(accelerator); it != refused_.end()) {
    return std::unexpected(it->second);
  }
  actions_[accelerator] = std::move(action);
  return {};
}

std::expected<void, std::string> FakeGlobalShortcuts::unregister_all() {
  if (auto failure = record("unregister_all")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  actions_.clear();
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

void FakeGlobalShortcuts::set_later_refusal_handler(std::function<void(std::string)> handler) {
  std::lock_guard lock(mutex_);
  later_refusal_ = std::move(handler);
}

bool FakeGlobalShortcuts::refuse_later(const std::string& reason) {
  std::function<void(std::string)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = later_refusal_;
  }
  if (!handler) return false;
  handler(reason);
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

bool FakeGlobalShortcuts::press(const std::string& accelerator, platform::KeyState state) {
  std::function<void(platform::KeyState)> action;
  {
    std::lock_guard lock(mutex_);
    auto it = actions_.find(accelerator);
    if (it == actions_.end()) return false;
    action = it->second;
  }
  if (action) action(state);
  return true;
}

}  // namespace kelpa::fake_platform
