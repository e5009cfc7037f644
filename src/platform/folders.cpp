/*
 * Finds the per-user XDG folders. An absolute environment value wins; otherwise the folder is the
 * home folder plus the standard relative path. Home comes from HOME only if it is a directory
 * owned by this user, else from the password database. An empty path means "none", and
 * `SystemFolders` turns it into an error. Resources are found relative to the executable's own
 * file.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<std::filesystem::path> absolute(std::optional<std::string_view> value) {
  // An empty or relative value counts as unset.
  if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> base_folder(std::optional<std::string_view> xdg_value,
                                                 std::optional<std::string_view> home,
                                                 const std::filesystem::path& under_home) {
  // For example, with XDG_DATA_HOME="data" (relative) and HOME="/home/u", the result is
  // "/home/u/.local/share".
  if (auto folder = absolute(xdg_value)) return folder;
  if (auto folder = absolute(home)) return *folder / under_home;
  return std::nullopt;
}

bool folder_of_this_user(const std::filesystem::path& path) {
  struct stat info {};
  // HOME is accepted only if it is an absolute path to a directory owned by the real user id.
  return path.is_absolute() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == getuid();
}

std::optional<std::string> home_text() {
  const auto home = own_home();
  if (home.empty()) return std::nullopt;
  return home.string();
}

std::filesystem::path base_folder(const char* variable, const std::filesystem::path& under_home) {
  return base_folder(env(variable), home_text(), under_home).value_or(std::filesystem::path());
}

}  // namespace

std::filesystem::path own_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && folder_of_this_user(home)) {
    return home;
  }
  // The buffer has a fixed size: if the entry doesn't fit, `getpwuid_r` fails and the result is an
  // empty path.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && std::filesystem::path(found->pw_dir).is_absolute()) {
    return found->pw_dir;
  }
  return {};
}

std::filesystem::path data_home() { return base_folder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path cache_home() { return base_folder("XDG_CACHE_HOME", ".cache"); }

std::vector<std::filesystem::path> data_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto home = data_home(); !home.empty()) folders.push_back(std::move(home));
  const auto dirs = env("XDG_DATA_DIRS");
  // An unset or empty variable gives the default list. Empty and relative entries are skipped, so
  // "/a::b:/c" adds "/a" and "/c" after the data home.
  std::string_view list = dirs && !dirs->empty() ? *dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::filesystem::path folder(list.substr(0, colon));
    if (folder.is_absolute()) folders.push_back(folder);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::filesystem::path own_data_dir(std::string_view identifier) {
  return data_dir_for(identifier, env("XDG_DATA_HOME"), home_text())
      .value_or(std::filesystem::path());
}

std::filesystem::path own_cache_dir(std::string_view identifier) {
  const auto home = cache_home();
  // An empty cache home stays empty rather than becoming the relative path `identifier`.
  return home.empty() ? home : home / identifier;
}

std::optional<std::filesystem::path> data_dir_for(std::string_view identifier,
                                                  std::optional<std::string_view> xdg_data_home,
                                                  std::optional<std::string_view> home) {
  auto folder = base_folder(xdg_data_home, home, ".local/share");
  if (!folder) return std::nullopt;
  return *folder / identifier;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  // For example, "/opt/k/bin/kelpa-timer" gives "/opt/k/share/kelpa-timer".
  return (executable.parent_path().parent_path() / "share" / "kelpa-timer").lexically_normal();
}

std::expected<std::filesystem::path, std::string> executable_file() {
  std::error_code error;
  // The Linux procfs link to the running program's file.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("can't find the program's own file: " + error.message());
  return executable;
}

SystemFolders::SystemFolders(std::string identifier) : identifier_(std::move(identifier)) {}

std::expected<std::filesystem::path, std::string> SystemFolders::data_dir() {
  auto dir = own_data_dir(identifier_);
  // An empty path is how `own_data_dir` reports that neither variable gave an absolute folder.
  if (dir.empty())
    return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME names a folder"));
  return dir;
}

std::expected<std::filesystem::path, std::string> SystemFolders::resource_dir() {
  auto executable = executable_file();
  if (!executable) return std::unexpected(executable.error());
  return resource_dir_for(*executable);
}

}  // namespace kelpa::platform
