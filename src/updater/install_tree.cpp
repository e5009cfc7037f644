#include "updater/install_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kelpa::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncoming = ".incoming-";
constexpr std::string_view kRetired = ".retired-";

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A fresh, private (0700) folder whose name starts with `prefix` inside `parent`.
std::expected<fs::path, std::string> make_private_folder(const fs::path& parent,
                                                         std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(errno_text("can't make a folder in " + parent.string()));
  return fs::path(pattern);
}

std::expected<void, std::string> write_whole(const fs::path& path, std::string_view data,
                                             mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text("can't write " + path.string()));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = errno_text("can't write " + path.string());
      close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode asked for, whatever the umask says.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    auto error = errno_text("can't finish " + path.string());
    close(fd);
    return std::unexpected(error);
  }
  close(fd);
  return {};
}

std::expected<void, std::string> make_folder(const fs::path& path) {
  if (mkdir(path.c_str(), 0755) == 0) return {};
  struct stat info {};
  if (errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(errno_text("can't make " + path.string()));
}

void sync_folder(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // best effort: the rename itself is what readers see
  close(fd);
}

std::expected<void, std::string> unpack(const fs::path& into, const Package& package) {
  for (const auto& entry : package.entries) {
    fs::path target = into;
    // Parent folders first: an archive need not list them.
    std::string_view rest = entry.path;
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
         slash = rest.find('/')) {
      target /= std::string(rest.substr(0, slash));
      if (auto made = make_folder(target); !made) return made;
      rest.remove_prefix(slash + 1);
    }
    target /= std::string(rest);
    if (entry.folder) {
      if (auto made = make_folder(target); !made) return made;
    } else if (auto written = write_whole(target, entry.data, entry.executable ? 0755 : 0644);
               !written) {
      return written;
    }
  }
  return {};
}

// The version a version folder holds by its manifest, or none.
std::optional<std::string> manifest_version(const fs::path& folder) {
  int fd = open((folder / kManifestName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) text.append(buffer, n);
  close(fd);
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
    return std::nullopt;
  return doc["version"].get<std::string>();
}

bool is_whole_version(const fs::path& folder, const std::string& version) {
  struct stat info {};
  return manifest_version(folder) == version && stat((folder / kProgramPath).c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

std::expected<void, std::string> point_current_at(const fs::path& root,
                                                  const std::string& version) {
  const fs::path link = root / "current";
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto random = make_private_folder(root, ".link-");
    if (!random) return std::unexpected(random.error());
    // Reuse the unique name for the new link.
    fs::path staged = *random;
    rmdir(staged.c_str());
    if (symlink(("versions/" + version).c_str(), staged.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text("can't make the link " + staged.string()));
    }
    if (rename(staged.c_str(), link.c_str()) != 0) {
      auto error = errno_text("can't point " + link.string() + " at " + version);
      unlink(staged.c_str());
      return std::unexpected(error);
    }
    sync_folder(root);
    return {};
  }
  return std::unexpected("can't make a link in " + root.string());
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

std::expected<fs::path, std::string> install_package_tree(const fs::path& root,
                                                          const Package& package) {
  const std::string& version = package.manifest.version;
  const fs::path versions = root / "versions";
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return std::unexpected("can't make " + versions.string() + ": " + ec.message());
  auto incoming = make_private_folder(versions, kIncoming);
  if (!incoming) return std::unexpected(incoming.error());
  auto discard = [&](const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  if (auto unpacked = unpack(*incoming, package); !unpacked) {
    discard(*incoming);
    return std::unexpected(unpacked.error());
  }
  sync_folder(*incoming);
  if (chmod(incoming->c_str(), 0755) != 0) {
    auto error = errno_text("can't open up " + incoming->string());
    discard(*incoming);
    return std::unexpected(error);
  }
  const fs::path target = versions / version;
  if (is_whole_version(target, version)) {
    // Already there whole (the same version installed again): keep the unpacked one.
    discard(*incoming);
  } else {
    // A leftover under the version's name that is not a whole version goes aside first.
    std::optional<fs::path> retired;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
      auto aside = make_private_folder(versions, kRetired);
      if (!aside || rename(target.c_str(), (*aside / "old").c_str()) != 0) {
        auto error = aside ? errno_text("can't move " + target.string() + " aside") : aside.error();
        if (aside) discard(*aside);
        discard(*incoming);
        return std::unexpected(error);
      }
      retired = *aside;
    }
    if (rename(incoming->c_str(), target.c_str()) != 0) {
      auto error = errno_text("can't put " + version + " in place");
      discard(*incoming);
      return std::unexpected(error);
    }
    if (retired) discard(*retired);
    sync_folder(versions);
  }
  if (auto pointed = point_current_at(root, version); !pointed) {
    return std::unexpected(pointed.error());
  }
  return stable_launcher(root);
}

void prune_versions(const fs::path& root, std::string_view keep) {
  std::error_code ec;
  const fs::path versions = root / "versions";
  fs::path current = fs::read_symlink(root / "current", ec);
  std::string current_name = ec ? std::string() : current.filename().string();
  for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool leftover = name.starts_with(kIncoming) || name.starts_with(kRetired);
    if (!leftover && (name == current_name || name == keep)) continue;
    if (!leftover && name.starts_with('.')) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  // Staged links of an interrupted swap.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".link-")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace kelpa::updater
