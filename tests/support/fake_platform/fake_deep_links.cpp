/*
 * Plays the URL scheme facility. Start URLs come from set_start_urls, and later links reach the
 * handler through deliver, either called by a test directly or reached through
 * announce_from_arguments. Each facility call is first passed to record, and a failure text set
 * there becomes that call's error.
 */
#include "support/fake_platform/fake_deep_links.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace kelpa::fake_platform {

FakeDeepLinks::FakeDeepLinks(std::string scheme) : scheme_(std::move(scheme)) {}

std::expected<void, std::string> FakeDeepLinks::register_schemes() {
  if (auto failure = record("register_schemes")) return std::unexpected(*failure);
  return {};
}

std::expected<std::vector<std::string>, std::string> FakeDeepLinks::start_urls() {
  if (auto failure = record("start_urls")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  return start_urls_;
}

void FakeDeepLinks::announce_from_arguments(const std::vector<std::string>& args) {
  record("announce_from_arguments", args);
  const std::string prefix = scheme_ + ":";
  auto urls = nlohmann::json::array();
  for (const auto& arg : args) {
    if (arg.starts_with(prefix)) urls.push_back(arg);
  }
  if (!urls.empty()) deliver(urls.dump());
}

void FakeDeepLinks::set_new_url_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeDeepLinks::set_start_urls(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  start_urls_ = std::move(urls);
}

bool FakeDeepLinks::deliver(const std::string& payload) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // The handler is copied under the lock and called after it is released, so it may call back into
  // this object.
  if (!handler) return false;
  handler(payload);
  return true;
}

}  // namespace kelpa::fake_platform
