// links: kelpa_updater
// The install tree's writer, on packages the reader accepted, in a fresh tree on a memory file
// system. The input is a list of entries as the package target's 'T' form takes them; a manifest
// and the program come first. After an install the version folder holds exactly the package
// (each file with its bytes and mode, its folders and theirs), `current` points at it and no
// staging folder or link is left; installing it again and pruning change nothing; a failed
// install leaves no version and no staging folder behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "tar_writer.hpp"
#include "updater/install_tree.hpp"
#include "updater/package_reader.hpp"

namespace {

namespace fs = std::filesystem;
using kelpa::fuzz::TarEntry;

void require(bool holds) {
  if (!holds) std::abort();
}

std::string_view take(std::string_view& in, std::size_t size) {
  std::string_view part = in.substr(0, std::min(size, in.size()));
  in.remove_prefix(part.size());
  return part;
}

struct Node {
  bool folder = false;
  unsigned mode = 0;  // files only
  std::string data;
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

Tree expected_tree(const kelpa::updater::Package& package) {
  Tree tree;
  for (const auto& e : package.entries) {
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos;
         slash = e.path.find('/', slash + 1))
      tree[e.path.substr(0, slash)] = Node{true, 0, ""};
    tree[e.path] = e.folder ? Node{true, 0, ""} : Node{false, e.executable ? 0755u : 0644u, e.data};
  }
  return tree;
}

Tree tree_on_disk(const fs::path& folder) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(item.path(), folder).string();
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

void check_installed(const fs::path& root, const kelpa::updater::Package& package) {
  const std::string& version = package.manifest.version;
  require(fs::read_symlink(root / "current") == fs::path("versions") / version);
  require(names_in(root) == std::vector<std::string>{"current", "versions"});
  require(names_in(root / "versions") == std::vector<std::string>{version});
  require(tree_on_disk(root / "versions" / version) == expected_tree(package));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kVersions[] = {"1.0.0", "1.0.1-rc.1", "20.3.4+build.7"};
  const std::string version = kVersions[data[0] % 3];
  std::vector<TarEntry> entries = {
      {TarEntry::Kind::file, std::string(kelpa::updater::kManifestName), 0644,
       R"({"name":"kelpa-timer","version":")" + version + R"(","target":"linux","arch":"x86_64"})"},
      {TarEntry::Kind::file, std::string(kelpa::updater::kProgramPath), 0755,
       "\x7f"
       "ELF"}};
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  while (in.size() >= 3) {
    TarEntry e;
    e.kind = in[0] & 1 ? TarEntry::Kind::folder : TarEntry::Kind::file;
    e.mode = in[0] & 2 ? 0755 : 0644;
    const std::size_t name_size = static_cast<unsigned char>(in[1]);
    const std::size_t data_size = static_cast<unsigned char>(in[2]);
    in.remove_prefix(3);
    e.name = std::string(take(in, name_size));
    if (e.kind == TarEntry::Kind::file) e.data = std::string(take(in, data_size));
    entries.push_back(std::move(e));
  }
  auto package = kelpa::updater::read_package(kelpa::fuzz::write_tar(entries));
  if (!package) return 0;

  const fs::path root = scratch() / "kelpa-timer";
  fs::remove_all(root);
  auto installed = kelpa::updater::install_package_tree(root, *package);
  if (!installed) {
    require(!installed.error().empty());
    require(names_in(root / "versions").empty() && !fs::exists(root / "current"));
  } else {
    require(*installed == kelpa::updater::stable_launcher(root));
    check_installed(root, *package);
    require(kelpa::updater::install_package_tree(root, *package).has_value());
    check_installed(root, *package);
    kelpa::updater::prune_versions(root, version);
    check_installed(root, *package);
  }
  fs::remove_all(root);
  return 0;
}
