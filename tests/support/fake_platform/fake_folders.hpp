#pragma once
// The program's folders for tests: the ones the test names.

#include <mutex>
#include <optional>
#include <utility>

#include "platform/folders.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// Folders the test names. Unset folders fail with "the folder is not known"; records
// "data_dir" and "resource_dir".
class FakeFolders final : public platform::Folders, public CallRecorder {
 public:
  FakeFolders() = default;
  FakeFolders(std::filesystem::path data, std::filesystem::path resources)
      : data_(std::move(data)), resources_(std::move(resources)) {}

  std::expected<std::filesystem::path, std::string> data_dir() override {
    return answer("data_dir", data_);
  }
  std::expected<std::filesystem::path, std::string> resource_dir() override {
    return answer("resource_dir", resources_);
  }

  void set_data_dir(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(mutex_);
    data_ = std::move(dir);
  }
  void set_resource_dir(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(mutex_);
    resources_ = std::move(dir);
  }

 private:
  std::expected<std::filesystem::path, std::string> answer(
      const char* name, const std::optional<std::filesystem::path>& dir) {
    if (auto failure = record(name)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    if (!dir) return std::unexpected(std::string("the folder is not known"));
    return *dir;
  }

  std::mutex mutex_;
  std::optional<std::filesystem::path> data_;
  std::optional<std::filesystem::path> resources_;
};

}  // namespace kelpa::fake_platform
