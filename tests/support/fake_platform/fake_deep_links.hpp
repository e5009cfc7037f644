#pragma once
// The URL scheme facility for tests: start links and later links as the test hands them in.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/deep_links.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Start URLs the test names; announce_from_arguments passes the arguments that begin with
// "<scheme>:" to the handler as a JSON array, as the real facility does. Records
// "register_schemes", "start_urls", "announce_from_arguments" (the arguments).
class FakeDeepLinks final : public platform::DeepLinks, public CallRecorder {
 public:
  explicit FakeDeepLinks(std::string scheme = "kelpa");

  std::expected<void, std::string> register_schemes() override;
  std::expected<std::vector<std::string>, std::string> start_urls() override;
  void announce_from_arguments(const std::vector<std::string>& args) override;
  void set_new_url_handler(std::function<void(const std::string& payload)> handler) override;

  void set_start_urls(std::vector<std::string> urls);
  // Delivers a payload as the facility's event would; false when no handler is set.
  bool deliver(const std::string& payload);

 private:
  std::string scheme_;
  mutable std::mutex mutex_;
  std::vector<std::string> start_urls_;
  std::function<void(const std::string&)> handler_;
};

}  // namespace kelpa::fake_platform
