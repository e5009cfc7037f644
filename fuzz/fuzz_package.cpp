// links: kelpa_updater
// The package reader: whatever archive comes, only plain files and folders with clean
// relative names come out, within the limits. An input that starts with 'T' is a list of
// entries that is written as a tar first, so that names, kinds and modes get explored past
// the archive's own checksums.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/package_reader.hpp"

namespace {

struct Written {
  std::string bytes;
  bool refusable = false;  // a link, a device, or a setuid or setgid bit
};

la_ssize_t append(archive*, void* out, const void* data, std::size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

std::string_view take(std::string_view& in, std::size_t size) {
  std::string_view part = in.substr(0, std::min(size, in.size()));
  in.remove_prefix(part.size());
  return part;
}

// Each entry: a kind byte, two mode bytes, a name length byte, the name, a data length byte,
// the data.
Written tar_of(std::string_view in) {
  Written out;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(writer, &out.bytes, nullptr, append, nullptr);
  while (in.size() >= 4) {
    const auto kind = static_cast<unsigned char>(in[0]) % 5;
    const unsigned mode =
        ((static_cast<unsigned char>(in[1]) << 8) | static_cast<unsigned char>(in[2])) & 07777;
    const std::size_t name_size = static_cast<unsigned char>(in[3]);
    in.remove_prefix(4);
    const std::string name(take(in, name_size));
    const std::size_t data_size = in.empty() ? 0 : static_cast<unsigned char>(take(in, 1)[0]);
    const std::string_view data = take(in, data_size);
    if (kind >= 2 || (mode & (S_ISUID | S_ISGID)) != 0) out.refusable = true;

    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_perm(entry, mode);
    switch (kind) {
      case 0:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        break;
      case 1:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case 2:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, "bin/kelpa-timer");
        break;
      case 3:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, "bin/kelpa-timer");
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFCHR);
        break;
    }
    archive_write_header(writer, entry);
    if (kind == 0) archive_write_data(writer, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Written written;
  if (bytes.starts_with('T')) {
    written = tar_of(bytes.substr(1));
    bytes = written.bytes;
  }
  kelpa::updater::PackageLimits limits;
  limits.max_entries = 64;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  auto package = kelpa::updater::read_package(bytes, limits);
  if (!package) return 0;
  if (written.refusable) std::abort();
  std::size_t total = 0;
  for (const auto& entry : package->entries) {
    std::string_view path = entry.path;
    if (path.empty() || path.front() == '/' || path.back() == '/') std::abort();
    if (path == ".." || path.starts_with("../") || path.ends_with("/..") ||
        path.find("/../") != std::string_view::npos) {
      std::abort();
    }
    total += entry.size;
  }
  if (package->entries.size() > limits.max_entries || total > limits.max_total_bytes) std::abort();
  return 0;
}
