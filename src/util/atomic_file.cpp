/*
 * Replaces a file through a synced temporary sibling renamed over it, and removes temporaries that
 * interrupted writes left. Both functions share the "<name>." plus six-character naming that
 * mkostemp produces, which is all the cleanup matches.
 */
#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/posix.hpp"

namespace kelpa::util {
namespace {

constexpr std::size_t kTemporarySuffix = 6;  // mkostemp's "XXXXXX"

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return errno_text(std::string(what) + " " + path.string(), error);
}

bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       std::filesystem::perms mode) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("can't make " + folder.string() + ": " + ec.message());

  // For a target "settings.json" the temporary starts as "settings.json.XXXXXX"; mkostemp rewrites
  // the last six characters in place in `temp`.
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("can't write", path, errno));
  // Keeps the first errno, so a later close failure cannot overwrite a write, chmod or sync
  // failure, and the rename is skipped after any earlier failure.
  int error = 0;
  if (!write_all(fd, contents) || ::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(failure("can't write", path, error));
  }
  // Makes the rename itself durable; the file is complete whether or not this works.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_leftover_temporaries(const std::filesystem::path& path) {
  // A relative path, or one ending in a separator, gives no folder and name to match against, so
  // nothing is removed.
  if (!path.is_absolute() || !path.has_filename()) return;
  const std::string prefix = path.filename().string() + ".";
  std::error_code ec;
  // Stepped with an error code: a range-for would throw on a failed step.
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    // For "a.json", only names like "a.json.k3Xq9Z" pass: exactly the prefix plus six characters.
    if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix)) continue;
    if (!std::ranges::all_of(name.substr(prefix.size()), is_alphanumeric)) continue;
    struct stat info {};
    // lstat does not follow links, so a matching symbolic link or other non-regular entry stays,
    // as does a file owned by another user.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    ::unlink(entry.path().c_str());
  }
}

}  // namespace kelpa::util
