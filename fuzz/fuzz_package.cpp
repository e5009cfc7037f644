// links: kelpa_updater
// The package reader: whatever archive comes, only plain files and folders with clean relative
// names come out, within the limits.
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
    if (entry.folder) require(entry.size == 0);
    total += entry.size;
  }
  require(package->entries.size() <= limits.max_entries && total <= limits.max_total_bytes);
  return 0;
}
