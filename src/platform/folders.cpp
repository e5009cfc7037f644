#include "platform/folders.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace kelpa::platform {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::optional<std::filesystem::path> data_dir_for(std::string_view identifier,
                                                  std::optional<std::string_view> xdg_data_home,
                                                  std::optional<std::string_view> home) {
  if (xdg_data_home && !xdg_data_home->empty() &&
      std::filesystem::path(*xdg_data_home).is_absolute()) {
    return std::filesystem::path(*xdg_data_home) / identifier;
  }
  if (home && !home->empty() && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".local" / "share" / identifier;
  }
  return std::nullopt;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  return (executable.parent_path().parent_path() / "share" / "kelpa-timer").lexically_normal();
}

std::expected<std::filesystem::path, std::string> executable_file() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("can't find the program's own file: " + error.message());
  return executable;
}

SystemFolders::SystemFolders(std::string identifier) : identifier_(std::move(identifier)) {}

std::expected<std::filesystem::path, std::string> SystemFolders::data_dir() {
  auto dir = data_dir_for(identifier_, env("XDG_DATA_HOME"), env("HOME"));
  if (!dir) return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME names a folder"));
  return *dir;
}

std::expected<std::filesystem::path, std::string> SystemFolders::resource_dir() {
  auto executable = executable_file();
  if (!executable) return std::unexpected(executable.error());
  return resource_dir_for(*executable);
}

}  // namespace kelpa::platform
