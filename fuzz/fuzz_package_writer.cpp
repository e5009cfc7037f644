// links: kelpa_updater
// The install tree's writer, streaming a package into a fresh tree on a memory file system.
// The first byte picks the version, whether an earlier version is installed first, and whether
// the caller's manifest names another version; the rest is a list of entries as the package
// target's 'T' form takes them, after a manifest and the program. An install succeeds exactly
// when the reader accepts the package and the manifest matches; then the version folder holds
// what the reader reported (each file with the bytes its sink was given and its mode, its
// folders and theirs), `current` points at it, nothing else is left in the tree or beside it,
// and installing it again and pruning change nothing but the earlier version. A refused
// install leaves the tree exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tar_writer.hpp"
#include "updater/install_tree.hpp"
#include "updater/package_reader.hpp"

namespace {

namespace fs = std::filesystem;
using kelpa::fuzz::ReadBack;
using kelpa::fuzz::require;
using kelpa::fuzz::TarEntry;

constexpr std::string_view kEarlier = "0.9.0";

struct Node {
  bool folder = false;
  unsigned mode = 0;  // files only
  std::string data;
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

Tree expected_tree(const ReadBack& read) {
  Tree tree;
  for (const auto& e : read.package.entries) {
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos;
         slash = e.path.find('/', slash + 1))
      tree[e.path.substr(0, slash)] = Node{true, 0, ""};
    tree[e.path] = e.folder ? Node{true, 0, ""}
                            : Node{false, e.executable ? 0755u : 0644u, read.contents.at(e.path)};
  }
  return tree;
}

Tree tree_on_disk(const fs::path& folder) {
  Tree tree;
  // Names taken off the walked paths: fs::relative would resolve each one on disk.
  const std::size_t prefix = folder.string().size() + 1;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = item.path().string().substr(prefix);
    struct stat info {};
    require(lstat(item.path().c_str(), &info) == 0);
    if (S_ISDIR(info.st_mode)) {
      require((info.st_mode & 022) == 0);  // nobody else may write into an installed version
      tree[name] = Node{true, 0, ""};
    } else {
      require(S_ISREG(info.st_mode));
      std::ifstream in(item.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      tree[name] = Node{false, static_cast<unsigned>(info.st_mode & 07777), bytes.str()};
    }
  }
  return tree;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec))
    names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What the tree holds: each version folder's contents, and the version `current` names.
struct Installed {
  std::map<std::string, Tree> versions;
  std::string current;
};

// The tree as found, checking that it holds nothing but its own entries.
Installed installed_in(const fs::path& root) {
  Installed out;
  const auto names = names_in(root);
  if (names.empty()) return out;
  require(names == std::vector<std::string>{"current", "install.lock", "versions"} ||
          names == std::vector<std::string>{"install.lock", "versions"});
  std::error_code ec;
  const fs::path link = fs::read_symlink(root / "current", ec);
  if (!ec) {
    require(link.parent_path() == "versions");
    out.current = link.filename();
  }
  for (const auto& name : names_in(root / "versions"))
    out.versions[name] = tree_on_disk(root / "versions" / name);
  return out;
}

std::string manifest_text(std::string_view version) {
  return R"({"name":"kelpa-timer","version":")" + std::string(version) +
         R"(","target":"linux","arch":"x86_64"})";
}

std::vector<TarEntry> package_start(std::string_view version) {
  return {{TarEntry::Kind::file, std::string(kelpa::updater::kManifestName), 0644,
           manifest_text(version)},
          {TarEntry::Kind::file, std::string(kelpa::updater::kProgramPath), 0755,
           "\x7f"
           "ELF"}};
}

const fs::path& scratch() {
  static const fs::path folder = [] {
    fs::path path = fs::path("/dev/shm") / ("kelpa-fuzz-writer-" + std::to_string(getpid()));
    if (!fs::is_directory("/dev/shm")) path = fs::temp_directory_path() / path.filename();
    fs::remove_all(path);
    fs::create_directories(path);
    std::atexit([] { fs::remove_all(scratch()); });
    return path;
  }();
  return folder;
}

kelpa::updater::Manifest manifest_of(std::string_view version) {
  return {"kelpa-timer", std::string(version), "linux", "x86_64"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kVersions[] = {"1.0.0", "1.0.1-rc.1", "20.3.4+build.7", "0.9.0"};
  const std::string version = kVersions[data[0] & 3];
  const bool earlier_first = (data[0] & 4) != 0;
  const bool wrong_manifest = (data[0] & 8) != 0;

  std::vector<TarEntry> entries = package_start(version);
  for (auto& e : kelpa::fuzz::entries_from(
           std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)))
    entries.push_back(std::move(e));
  std::size_t count = 0;
  const std::string bytes = kelpa::fuzz::write_tar(entries, (data[0] & 16) != 0, &count);
  const auto read = kelpa::fuzz::read_with_contents(bytes);
  if (!read) require(!kelpa::updater::read_package(bytes));
  if (kelpa::fuzz::any_refusable(entries, count)) require(!read);

  const fs::path root = scratch() / "kelpa-timer";
  fs::remove_all(root);
  if (earlier_first) {
    static const std::string earlier = kelpa::fuzz::write_tar(package_start(kEarlier));
    require(kelpa::updater::install_package_tree(root, earlier, manifest_of(kEarlier)).has_value());
  }
  const Installed before = installed_in(root);

  const auto manifest = manifest_of(wrong_manifest ? "2.0.0" : version);
  auto installed = kelpa::updater::install_package_tree(root, bytes, manifest);
  require(names_in(scratch()) == std::vector<std::string>{"kelpa-timer"});
  if (!read || wrong_manifest) {
    require(!installed && !installed.error().empty());
    const Installed after = installed_in(root);
    require(after.current == before.current && after.versions == before.versions);
  } else {
    require(installed && installed->launcher == kelpa::updater::stable_launcher(root));
    Installed expected = before;
    expected.versions[version] = expected_tree(*read);
    expected.current = version;
    auto now = installed_in(root);
    require(now.current == expected.current && now.versions == expected.versions);
    require(kelpa::updater::install_package_tree(root, bytes, manifest).has_value());
    now = installed_in(root);
    require(now.current == expected.current && now.versions == expected.versions);
    kelpa::updater::prune_versions(root, version);
    now = installed_in(root);
    require(now.current == version && now.versions.size() == 1 &&
            now.versions.at(version) == expected.versions.at(version));
  }
  fs::remove_all(root);
  return 0;
}
