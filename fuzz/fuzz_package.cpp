// links: kelpa_updater
// The package reader: whatever archive comes, only plain files and folders with clean relative
// names come out, within the limits, and what reads writes back to a tar that reads the same.
// An input that starts with 'T' is a list of entries written as a tar first, so that names,
// kinds and modes get explored past the archive's own checksums; one that starts with 'C' is
// a plain tar whose header checksums are made right before reading.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tar_writer.hpp"
#include "updater/package_reader.hpp"

namespace {

using kelpa::fuzz::TarEntry;

void require(bool holds) {
  if (!holds) std::abort();
}

std::string_view take(std::string_view& in, std::size_t size) {
  std::string_view part = in.substr(0, std::min(size, in.size()));
  in.remove_prefix(part.size());
  return part;
}

// Each entry: a kind byte, two mode bytes, a name length byte, the name, a data length byte,
// the data. Sets `refusable` for a link, a device, or a setuid or setgid bit.
std::vector<TarEntry> entries_from(std::string_view in, bool& refusable) {
  std::vector<TarEntry> entries;
  while (in.size() >= 4) {
    TarEntry e;
    e.kind = static_cast<TarEntry::Kind>(static_cast<unsigned char>(in[0]) % 5);
    e.mode = ((static_cast<unsigned char>(in[1]) << 8) | static_cast<unsigned char>(in[2])) & 07777;
    const std::size_t name_size = static_cast<unsigned char>(in[3]);
    in.remove_prefix(4);
    e.name = std::string(take(in, name_size));
    const std::size_t data_size = in.empty() ? 0 : static_cast<unsigned char>(take(in, 1)[0]);
    e.data = std::string(take(in, data_size));
    if (e.kind != TarEntry::Kind::file && e.kind != TarEntry::Kind::folder) refusable = true;
    if ((e.mode & (S_ISUID | S_ISGID)) != 0) refusable = true;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool same_entries(const kelpa::updater::Package& a, const kelpa::updater::Package& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.path != y.path || x.folder != y.folder || x.data != y.data) return false;
    if (!x.folder && x.executable != y.executable) return false;
  }
  return a.manifest.name == b.manifest.name && a.manifest.version == b.manifest.version &&
         a.manifest.target == b.manifest.target && a.manifest.arch == b.manifest.arch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string written;
  bool refusable = false;
  if (bytes.starts_with('T')) {
    written = kelpa::fuzz::write_tar(entries_from(bytes.substr(1), refusable));
    bytes = written;
  } else if (bytes.starts_with('C')) {
    written = std::string(bytes.substr(1));
    kelpa::fuzz::fix_tar_checksums(written);
    bytes = written;
  }
  kelpa::updater::PackageLimits limits;
  limits.max_entries = 64;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  auto package = kelpa::updater::read_package(bytes, limits);
  if (!package) {
    require(!package.error().empty());
    return 0;
  }
  require(!refusable);
  std::size_t total = 0;
  for (const auto& entry : package->entries) {
    std::string_view path = entry.path;
    require(!path.empty() && path.front() != '/' && path.back() != '/');
    require(path != ".." && !path.starts_with("../") && !path.ends_with("/..") &&
            path.find("/../") == std::string_view::npos);
    require(path.find("//") == std::string_view::npos);
    if (entry.folder) require(entry.data.empty());
    total += entry.data.size();
  }
  require(package->entries.size() <= limits.max_entries && total <= limits.max_total_bytes);
  auto again = kelpa::updater::read_package(
      kelpa::fuzz::write_tar(kelpa::fuzz::entries_of(*package)), limits);
  require(again && same_entries(*package, *again));
  return 0;
}
