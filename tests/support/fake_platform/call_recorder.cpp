/*
 * Each fake calls record() on every operation. It logs the call under one mutex and returns any
 * failure text the test set for that name. A one-shot failure is consumed before a standing one is
 * consulted. Readers get copies, so a test on another thread never sees a log in the middle of an
 * update.
 */
#include "support/fake_platform/call_recorder.hpp"

#include <algorithm>
#include <utility>

namespace kelpa::fake_platform {

void CallRecorder::fail(const std::string& name, std::string text) {
  std::lock_guard lock(mutex_);
  failures_[name] = std::move(text);
}

void CallRecorder::fail_once(const std::string& name, std::string text) {
  std::lock_guard lock(mutex_);
  failures_once_[name] = std::move(text);
}

void CallRecorder::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  failures_once_.clear();
}

std::vector<Call> CallRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Keeps the calls with that name, in their original order.
std::vector<Call> CallRecorder::calls(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Call> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [name](const Call& call) { return call.name == name; });
  return out;
}

std::size_t CallRecorder::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [name](const Call& call) { return call.name == name; }));
}

std::vector<std::string> CallRecorder::call_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const auto& call : calls_) out.push_back(call.name);
  return out;
}

void CallRecorder::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// A one-shot failure wins: with both set for "enable", the first call returns the one-shot text
// and later calls return the standing text. The call is logged either way, and name is moved only
// after the lookups.
std::optional<std::string> CallRecorder::record(std::string name, std::vector<std::string> args) {
  std::lock_guard lock(mutex_);
  if (auto once = failures_once_.find(name); once != failures_once_.end()) {
    std::string text = std::move(once->second);
    failures_once_.erase(once);
    calls_.push_back({std::move(name), std::move(args)});
    return text;
  }
  std::optional<std::string> failure;
  if (auto it = failures_.find(name); it != failures_.end()) failure = it->second;
  calls_.push_back({std::move(name), std::move(args)});
  return failure;
}

}  // namespace kelpa::fake_platform
