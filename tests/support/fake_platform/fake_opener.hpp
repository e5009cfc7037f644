#pragma once
// The desktop's opener for tests: records what would have been opened.

#include "platform/opener.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Records "open_url" (the URL) and "open_path" (the path); opens nothing.
class FakeOpener final : public platform::Opener, public CallRecorder {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    if (auto failure = record("open_url", {url})) return std::unexpected(*failure);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    if (auto failure = record("open_path", {path.string()})) return std::unexpected(*failure);
    return {};
  }
};

}  // namespace kelpa::fake_platform
