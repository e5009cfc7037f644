#include "platform/linux/shell/web_data_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "util/posix.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// What WebKit writes into its default data folder; the install tree's own files that share
// the folder are not among them.
constexpr std::array<std::string_view, 8> kWebKitEntries = {
    "databases", "localstorage",   "storage",           "mediakeys",
    "itp",       "serviceworkers", "deviceidhashsalts", "hsts-storage.sqlite"};

bool present_at(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string failure(const fs::path& from, const fs::path& to, int error) {
  return util::errno_text(from.string() + " to " + to.string(), error);
}

// So that the renames in it outlive a power loss; the data is whole either way.
void sync_folder(const fs::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // Nothing to undo: a failed sync leaves the old names, which still read.
  close(fd);
}

bool make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder.parent_path(), ec);
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Puts back what a failed move had taken: each entry of `staging` not in `old_data` again.
void put_back(const fs::path& staging, const fs::path& old_data) {
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path back = old_data / it->path().filename();
    if (!present_at(back)) (void)std::rename(it->path().c_str(), back.c_str());  // Kept if not.
  }
  rmdir(staging.c_str());
}

std::optional<std::string> move_data(const fs::path& old_data, const fs::path& new_data) {
  if (present_at(new_data)) return std::nullopt;
  fs::path staging = new_data;
  staging += ".moving";
  std::vector<std::string_view> present;
  for (auto name : kWebKitEntries) {
    if (present_at(old_data / name)) present.push_back(name);
  }
  if (present.empty() && !present_at(staging)) return std::nullopt;
  if (!make_private_folder(staging)) return failure(old_data, new_data, errno);
  for (auto name : present) {
    // Taken by a move a crash interrupted, and made again since: the moved one is older.
    if (present_at(staging / name)) continue;
    if (std::rename((old_data / name).c_str(), (staging / name).c_str()) != 0) {
      int error = errno;
      put_back(staging, old_data);
      return failure(old_data, new_data, error);
    }
  }
  sync_folder(staging);
  if (std::rename(staging.c_str(), new_data.c_str()) != 0) {
    int error = errno;
    put_back(staging, old_data);
    return failure(old_data, new_data, error);
  }
  sync_folder(new_data.parent_path());
  sync_folder(old_data);
  // Emptied unless the install tree lives there too.
  rmdir(old_data.c_str());
  return std::nullopt;
}

std::optional<std::string> move_cache(const fs::path& old_cache, const fs::path& new_cache) {
  if (present_at(new_cache) || !present_at(old_cache)) return std::nullopt;
  if (!make_private_folder(new_cache.parent_path()) ||
      std::rename(old_cache.c_str(), new_cache.c_str()) != 0) {
    return failure(old_cache, new_cache, errno);
  }
  sync_folder(new_cache.parent_path());
  return std::nullopt;
}

}  // namespace

std::vector<std::string> move_old_web_data(const WebDataPlaces& places) {
  std::vector<std::string> failures;
  if (!places.old_data.empty() && !places.new_data.empty()) {
    if (auto failed = move_data(places.old_data, places.new_data)) failures.push_back(*failed);
  }
  if (!places.old_cache.empty() && !places.new_cache.empty()) {
    if (auto failed = move_cache(places.old_cache, places.new_cache)) failures.push_back(*failed);
  }
  return failures;
}

}  // namespace kelpa::platform::linux_desktop
