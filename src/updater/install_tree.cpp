#include "updater/install_tree.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "updater/semantic_version.hpp"
#include "util/json.hpp"
#include "util/posix.hpp"

namespace kelpa::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncoming = ".incoming-";
constexpr std::string_view kRetired = ".retired-";
// A whole, synced copy of one version, named ".standby-<version>-XXXXXX", that `current` may
// name while versions/<version> itself is replaced on a file system that can't swap folders.
constexpr std::string_view kStandby = ".standby-";
constexpr std::size_t kUniqueSuffix = 7;  // "-XXXXXX"
constexpr std::string_view kStagedLink = ".link-";
constexpr std::string_view kLockName = "install.lock";

using util::errno_text;

// A fresh, private (0700) folder whose name starts with `prefix` inside `parent`.
std::expected<fs::path, std::string> make_private_folder(const fs::path& parent,
                                                         std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(errno_text("can't make a folder in " + parent.string()));
  return fs::path(pattern);
}

// A data home that isn't there yet (a new account has no ~/.local/share) is made the user's
// alone, as the base-directory rules ask; folders that exist are left as they are.
std::expected<void, std::string> make_missing_parents(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder.parent_path(); p.has_relative_path(); p = p.parent_path()) {
    struct stat info {};
    if (lstat(p.c_str(), &info) == 0 || errno != ENOENT) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(errno_text("can't make " + it->string()));
    }
  }
  return {};
}

// Made when missing; refused unless it is a real folder of this user's that nobody else may
// write to, so that no one else can plant a version or swap a link inside it.
std::expected<void, std::string> own_folder(const fs::path& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("can't make " + path.string()));
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return std::unexpected(errno_text("can't use " + path.string()));
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(path.string() + " is not a folder; move it away and install again");
  }
  if (info.st_uid != geteuid()) {
    return std::unexpected(path.string() +
                           " belongs to another user; move it away and install again");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(path.string() +
                           " may be written by other users; make it yours alone "
                           "(chmod go-w) and install again");
  }
  return {};
}

// The tree's lock, held until destroyed.
class TreeLock {
 public:
  TreeLock() = default;
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;
  TreeLock(TreeLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~TreeLock() {
    if (fd_ >= 0) close(fd_);
  }

  // `wait`: block until the holder lets go; otherwise give up at once when it is held.
  static std::expected<TreeLock, std::string> take(const fs::path& root, bool wait) {
    const fs::path path = root / kLockName;
    for (;;) {
      TreeLock lock;
      lock.fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (lock.fd_ < 0) return std::unexpected(errno_text("can't open " + path.string()));
      int taken = 0;
      do {
        taken = flock(lock.fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
      } while (taken != 0 && errno == EINTR);
      if (taken != 0) {
        if (errno == EWOULDBLOCK) return std::unexpected(std::string("the install tree is busy"));
        return std::unexpected(errno_text("can't lock " + path.string()));
      }
      // A removal unlinks the lock while holding it; a waiter then holds a lock nobody sees.
      struct stat held {
      }, named{};
      if (fstat(lock.fd_, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        return lock;
      }
      std::error_code ec;
      if (!fs::is_directory(fs::symlink_status(root, ec))) {
        return std::unexpected(root.string() + " was removed meanwhile");
      }
    }
  }

 private:
  int fd_ = -1;
};

void sync_folder(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // best effort: the rename itself is what readers see
  close(fd);
}

std::expected<void, std::string> make_folder(const fs::path& path) {
  if (mkdir(path.c_str(), 0755) == 0) return {};
  struct stat info {};
  if (errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(errno_text("can't make " + path.string()));
}

// Writes the package's entries below `into` as read_package hands them over, one open file at
// a time.
class Unpacker {
 public:
  explicit Unpacker(fs::path into) : into_(std::move(into)) {}
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;
  ~Unpacker() {
    if (fd_ >= 0) close(fd_);
  }

  std::expected<void, std::string> begin(const PackageEntry& entry) {
    if (auto finished = finish(); !finished) return finished;
    fs::path target = into_;
    // Parent folders first: an archive need not list them.
    std::string_view rest = entry.path;
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
         slash = rest.find('/')) {
      target /= std::string(rest.substr(0, slash));
      if (auto made = make_folder(target); !made) return made;
      rest.remove_prefix(slash + 1);
    }
    target /= std::string(rest);
    if (entry.folder) return make_folder(target);
    mode_ = entry.executable ? 0755 : 0644;
    fd_ = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return std::unexpected(errno_text("can't write " + target.string()));
    path_ = target;
    return {};
  }

  std::expected<void, std::string> data(std::string_view piece) {
    if (!util::write_all(fd_, piece))
      return std::unexpected(errno_text("can't write " + path_.string()));
    return {};
  }

  // The mode asked for, whatever the umask says, and the contents on disk.
  std::expected<void, std::string> finish() {
    if (fd_ < 0) return {};
    int fd = std::exchange(fd_, -1);
    bool done = fchmod(fd, mode_) == 0 && fsync(fd) == 0;
    auto error = done ? std::string() : errno_text("can't finish " + path_.string());
    close(fd);
    if (!done) return std::unexpected(error);
    return {};
  }

 private:
  fs::path into_;
  fs::path path_;
  int fd_ = -1;
  mode_t mode_ = 0644;
};

void discard(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Refused by file systems without rename flags (NFS, FUSE without rename2, older btrfs).
bool flags_refused(int error) { return error == EINVAL || error == ENOSYS; }

// What a plain rename answers when something stands at the new name.
bool target_in_the_way(int error) {
  return error == EEXIST || error == ENOTEMPTY || error == ENOTDIR || error == EISDIR;
}

std::string placing_failure(const fs::path& target, int error) {
  return errno_text("can't put " + target.filename().string() + " in place", error);
}

// `incoming` takes the place of `target`, which `current` does not name; whatever stood there
// is removed, never used. Swapped in one step where the file system can, else the old one goes
// aside first (nothing names it meanwhile).
std::expected<void, std::string> replace_unused(const fs::path& versions, const fs::path& incoming,
                                                const fs::path& target) {
  if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int error = errno;
  if (error == EEXIST) {
    if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      discard(incoming);  // now the old one
      return {};
    }
    error = errno;
    if (!flags_refused(error)) return std::unexpected(placing_failure(target, error));
  } else if (flags_refused(error)) {
    // Plain rename: takes a name that is free, or an empty folder's.
    if (rename(incoming.c_str(), target.c_str()) == 0) return {};
    error = errno;
    if (!target_in_the_way(error)) return std::unexpected(placing_failure(target, error));
  } else {
    return std::unexpected(placing_failure(target, error));
  }
  auto aside = make_private_folder(versions, kRetired);
  if (!aside) return std::unexpected(aside.error());
  if (rename(target.c_str(), (*aside / "old").c_str()) != 0 ||
      rename(incoming.c_str(), target.c_str()) != 0) {
    auto error_text = placing_failure(target, errno);
    discard(*aside);
    return std::unexpected(error_text);
  }
  discard(*aside);
  return {};
}

// `folder`: a name under versions/.
std::expected<void, std::string> point_current_at(const fs::path& root, const std::string& folder) {
  const fs::path link = root / "current";
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto random = make_private_folder(root, kStagedLink);
    if (!random) return std::unexpected(random.error());
    // Reuse the unique name for the new link.
    fs::path staged = *random;
    rmdir(staged.c_str());
    if (symlink(("versions/" + folder).c_str(), staged.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text("can't make the link " + staged.string()));
    }
    if (rename(staged.c_str(), link.c_str()) != 0) {
      auto error = errno_text("can't point " + link.string() + " at " + folder);
      unlink(staged.c_str());
      return std::unexpected(error);
    }
    sync_folder(root);
    return {};
  }
  return std::unexpected("can't make a link in " + root.string());
}

// The version a folder under versions/ holds by its name: its own name, or a standby's version.
std::optional<std::string> version_of_folder(std::string_view name) {
  if (name.starts_with(kStandby) && name.size() > kStandby.size() + kUniqueSuffix) {
    return std::string(name.substr(kStandby.size(), name.size() - kStandby.size() - kUniqueSuffix));
  }
  if (name.empty() || name.starts_with('.')) return std::nullopt;
  return std::string(name);
}

// The folder under versions/ that `current` names; none when it is no such link.
std::optional<std::string> current_folder(const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / "current", ec);
  if (ec || target.parent_path() != "versions") return std::nullopt;
  return target.filename().string();
}

// A version folder's program is there: folders come into versions/ whole, by one rename.
bool holds_program(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kProgramPath, ec);
}

// The version `current` points at, when that version's program is there.
std::optional<Version> current_version(const fs::path& root) {
  auto folder = current_folder(root);
  if (!folder) return std::nullopt;
  auto name = version_of_folder(*folder);
  auto version = name ? parse_version(*name) : std::nullopt;
  if (!version || !holds_program(root / "versions" / *folder)) return std::nullopt;
  return version;
}

// Copies one file in pieces (a package's files may be large), with its mode, synced.
std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::unexpected(errno_text("can't read " + from.string()));
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    auto error = errno_text("can't write " + to.string());
    close(in);
    return std::unexpected(error);
  }
  std::string error;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno_text("can't read " + from.string());
    if (n <= 0) break;
    if (!util::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      error = errno_text("can't write " + to.string());
      break;
    }
  }
  if (error.empty() && (fchmod(out, mode) != 0 || fsync(out) != 0))
    error = errno_text("can't write " + to.string());
  close(in);
  close(out);
  if (!error.empty()) return std::unexpected(error);
  return {};
}

// Copies a version's tree, file by file and synced, into the fresh folder `into`.
std::expected<void, std::string> copy_version(const fs::path& from, const fs::path& into) {
  std::error_code ec;
  fs::recursive_directory_iterator it(from, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path to = into / it->path().lexically_relative(from);
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0)
      return std::unexpected(errno_text("can't read " + it->path().string()));
    if (S_ISDIR(info.st_mode)) {
      if (auto made = make_folder(to); !made) return made;
    } else if (!S_ISREG(info.st_mode)) {
      return std::unexpected(it->path().string() + " is not a file");
    } else if (auto copied = copy_file(it->path(), to, info.st_mode & 0755); !copied) {
      return copied;
    }
  }
  if (ec) return std::unexpected("can't read " + from.string() + ": " + ec.message());
  return {};
}

// With `current` naming the standby of `version`: a copy of it takes the place of
// versions/<version>, `current` moves there, and the standby goes unless `keep_standby`.
// `current` names a whole version at every step, so a kill anywhere leaves a working install
// that the next start or install settles.
std::expected<void, std::string> settle_standby(const fs::path& root, const std::string& standby,
                                                const std::string& version, bool keep_standby) {
  const fs::path versions = root / "versions";
  auto copy = make_private_folder(versions, kIncoming);
  if (!copy) return std::unexpected(copy.error());
  auto copied = copy_version(versions / standby, *copy);
  if (copied) sync_folder(*copy);
  if (copied && chmod(copy->c_str(), 0755) != 0)
    copied = std::unexpected(errno_text("can't open up " + copy->string()));
  if (copied) copied = replace_unused(versions, *copy, versions / version);
  if (!copied) {
    discard(*copy);
    return copied;
  }
  sync_folder(versions);
  if (auto pointed = point_current_at(root, version); !pointed) return pointed;
  if (!keep_standby) discard(versions / standby);
  return {};
}

// `incoming` becomes versions/<version>, which `current` names now, on a file system that can't
// swap folders: `current` first moves to `incoming` as a standby, then settles on a copy.
std::expected<void, std::string> replace_current(const fs::path& root, const fs::path& incoming,
                                                 const std::string& version) {
  const fs::path versions = root / "versions";
  auto standby = make_private_folder(versions, std::string(kStandby) + version + "-");
  if (!standby) return std::unexpected(standby.error());
  // Over the empty folder that reserved the name.
  if (rename(incoming.c_str(), standby->c_str()) != 0) {
    auto error = placing_failure(versions / version, errno);
    discard(*standby);
    return std::unexpected(error);
  }
  sync_folder(versions);
  const std::string name = standby->filename().string();
  if (auto pointed = point_current_at(root, name); !pointed) {
    discard(*standby);
    return pointed;
  }
  return settle_standby(root, name, version, false);
}

// `incoming` (whole and synced) becomes versions/<version> and `current` names it.
std::expected<void, std::string> put_in_place(const fs::path& root, const fs::path& incoming,
                                              const std::string& version) {
  const fs::path versions = root / "versions";
  const fs::path target = versions / version;
  if (current_folder(root) == version) {
    if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      discard(incoming);  // now the old one
      sync_folder(versions);
      return {};
    }
    const int error = errno;
    if (flags_refused(error)) return replace_current(root, incoming, version);
    // ENOENT: `current` named nothing there, so nothing uses the name.
    if (error != ENOENT) return std::unexpected(placing_failure(target, error));
  }
  if (auto placed = replace_unused(versions, incoming, target); !placed) return placed;
  sync_folder(versions);
  return point_current_at(root, version);
}

// What a killed install left: `current` on a standby settles on versions/<version>; `current`
// naming no whole version goes to the highest whole one there is. The caller holds the lock.
void mend_locked(const fs::path& root, std::string_view keep) {
  auto folder = current_folder(root);
  const fs::path versions = root / "versions";
  if (folder && folder->starts_with(kStandby) && holds_program(versions / *folder)) {
    if (auto version = version_of_folder(*folder)) {
      (void)settle_standby(root, *folder, *version, *folder == keep);  // else left for next time
    }
    return;
  }
  std::error_code ec;
  if (current_version(root) || !fs::is_symlink(root / "current", ec)) return;
  std::optional<std::pair<Version, std::string>> best;
  for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.starts_with('.') || !it->is_directory(kind) || it->is_symlink(kind) ||
        !holds_program(it->path()))
      continue;
    auto version = parse_version(name);
    if (version && (!best || is_newer(*version, best->first))) best.emplace(*version, name);
  }
  if (best) (void)point_current_at(root, best->second);  // else left for the next install
}

void remove_staged_links(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kStagedLink)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

fs::path per_user_root(const fs::path& data_home) { return data_home / "kelpa-timer"; }

fs::path stable_launcher(const fs::path& root) { return root / "current" / kProgramPath; }

std::optional<std::string> per_user_version(const fs::path& root, const fs::path& executable) {
  std::error_code ec;
  fs::path versions = fs::canonical(root / "versions", ec);
  if (ec) return std::nullopt;
  fs::path program = fs::weakly_canonical(executable, ec);
  if (ec) return std::nullopt;
  if (program.filename() != "kelpa-timer" || program.parent_path().filename() != "bin") {
    return std::nullopt;
  }
  fs::path version_folder = program.parent_path().parent_path();
  if (version_folder.parent_path() != versions) return std::nullopt;
  return version_folder.filename().string();
}

fs::path launcher_for(const fs::path& root, const fs::path& executable) {
  return per_user_version(root, executable) ? stable_launcher(root) : executable;
}

std::expected<InstalledTree, std::string> install_package_tree(const fs::path& root,
                                                               std::string_view bytes,
                                                               const Manifest& manifest,
                                                               const PackageLimits& limits) {
  const std::string& version = manifest.version;
  const fs::path versions = root / "versions";
  if (auto made = make_missing_parents(root); !made) return std::unexpected(made.error());
  if (auto made = own_folder(root); !made) return std::unexpected(made.error());
  auto lock = TreeLock::take(root, true);
  if (!lock) return std::unexpected(lock.error());
  mend_locked(root, {});
  // An install that waited for the lock behind one of a higher version leaves that one
  // current: the tree never goes back.
  if (auto installed = current_version(root); installed) {
    auto wanted = parse_version(version);
    if (wanted && is_newer(*installed, *wanted)) {
      return InstalledTree{stable_launcher(root), version,
                           version_of_folder(*current_folder(root))};
    }
  }
  if (auto made = own_folder(versions); !made) return std::unexpected(made.error());
  auto incoming = make_private_folder(versions, kIncoming);
  if (!incoming) return std::unexpected(incoming.error());
  Unpacker unpacker(*incoming);
  PackageSink sink{[&](const PackageEntry& entry) { return unpacker.begin(entry); },
                   [&](std::string_view piece) { return unpacker.data(piece); }};
  auto unpacked = read_package(bytes, limits, &sink);
  auto finished = unpacker.finish();
  if (unpacked && finished && unpacked->manifest.version != version) {
    finished = std::unexpected("the package holds version " + unpacked->manifest.version);
  }
  if (!unpacked || !finished) {
    discard(*incoming);
    return std::unexpected(!unpacked ? unpacked.error() : finished.error());
  }
  sync_folder(*incoming);
  if (chmod(incoming->c_str(), 0755) != 0) {
    auto error = errno_text("can't open up " + incoming->string());
    discard(*incoming);
    return std::unexpected(error);
  }
  if (auto placed = put_in_place(root, *incoming, version); !placed) {
    discard(*incoming);  // gone already once it was placed
    return std::unexpected(placed.error());
  }
  return InstalledTree{stable_launcher(root), version, std::nullopt};
}

void mend_install_tree(const fs::path& root, std::string_view keep) {
  struct stat info {};
  if (lstat((root / "current").c_str(), &info) != 0) return;  // nothing installed
  if (!own_folder(root) || !own_folder(root / "versions")) return;
  auto lock = TreeLock::take(root, false);
  if (!lock) return;  // an install is under way; it mends first
  mend_locked(root, keep);
}

void prune_versions(const fs::path& root, std::string_view keep) {
  if (!own_folder(root) || !own_folder(root / "versions")) return;
  auto lock = TreeLock::take(root, false);
  if (!lock) return;
  mend_locked(root, keep);
  const std::string current_name = current_folder(root).value_or("");
  std::error_code ec;
  const fs::path versions = root / "versions";
  for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool leftover = name.starts_with(kIncoming) || name.starts_with(kRetired);
    if (!leftover && (name == current_name || name == keep)) continue;
    if (!leftover && name.starts_with('.') && !name.starts_with(kStandby)) continue;
    discard(it->path());
  }
  remove_staged_links(root);
}

std::expected<std::vector<std::string>, std::string> remove_install_tree(const fs::path& root) {
  std::vector<std::string> kept;
  struct stat info {};
  if (lstat(root.c_str(), &info) != 0 && errno == ENOENT) return kept;
  if (auto ours = own_folder(root); !ours) return std::unexpected(ours.error());
  auto lock = TreeLock::take(root, true);
  if (!lock) return std::unexpected(lock.error());
  std::error_code ec;
  fs::remove(root / "current", ec);
  if (ec)
    return std::unexpected("can't remove " + (root / "current").string() + ": " + ec.message());
  fs::remove_all(root / "versions", ec);
  if (ec)
    return std::unexpected("can't remove " + (root / "versions").string() + ": " + ec.message());
  remove_staged_links(root);
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name != kLockName) kept.push_back(name);
  }
  // The lock goes last, while held: a waiting install sees it gone and stops.
  fs::remove(root / kLockName, ec);
  if (kept.empty()) fs::remove(root, ec);
  return kept;
}

}  // namespace kelpa::updater
