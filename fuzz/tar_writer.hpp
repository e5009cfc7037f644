#pragma once
// Tar archives made in memory for the updater's fuzz targets: entries decoded from fuzz input and
// written out, raw tar bytes whose header checksums are made right again after mutation, and a
// package read back with the contents its sink was given.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "require.hpp"
#include "updater/package_reader.hpp"

namespace kelpa::fuzz {

// The next `size` bytes of `in` (fewer at its end), taken off it.
inline std::string_view take(std::string_view& in, std::size_t size) {
  std::string_view part = in.substr(0, std::min(size, in.size()));
  in.remove_prefix(part.size());
  return part;
}

struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, device };
  Kind kind = Kind::file;
  std::string name;
  unsigned mode = 0644;
  std::string data;
  // A link, a device, or a setuid or setgid bit: no reader may let it through.
  bool refusable = false;
};

// Each entry: a kind byte, two mode bytes, a name length byte, the name, a data length byte,
// the data.
inline std::vector<TarEntry> entries_from(std::string_view in) {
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
    e.refusable = (e.kind != TarEntry::Kind::file && e.kind != TarEntry::Kind::folder) ||
                  (e.mode & (S_ISUID | S_ISGID)) != 0;
    entries.push_back(std::move(e));
  }
  return entries;
}

inline la_ssize_t append_to(archive*, void* out, const void* data, std::size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// A plain (uncompressed) pax tar of the entries; gzip when asked. An entry that the writer
// refuses (an empty name) ends the archive there; `written` tells how many went in.
inline std::string write_tar(const std::vector<TarEntry>& entries, bool gzip = false,
                             std::size_t* written = nullptr) {
  if (written != nullptr) *written = 0;
  std::string out;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (gzip) archive_write_add_filter_gzip(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(writer, &out, nullptr, append_to, nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, "bin/kelpa-timer");
        break;
      case TarEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, "bin/kelpa-timer");
        break;
      case TarEntry::Kind::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        break;
    }
    // A name that isn't UTF-8 is written as it is, with a warning.
    const int status = archive_write_header(writer, entry);
    const bool header = status == ARCHIVE_OK || status == ARCHIVE_WARN;
    if (header && e.kind == TarEntry::Kind::file)
      archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
    if (!header) break;
    if (written != nullptr) ++*written;
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// Whether the reader meets, among the first `count` entries, one it may not let through. The
// tar reader takes a header with an empty name for the end of the archive, and a file named
// like a folder ("bin/") for a folder, whose data it then reads as the next header: what
// follows either is not what the reader meets.
inline bool any_refusable(const std::vector<TarEntry>& entries, std::size_t count) {
  for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
    const std::string_view name = entries[i].name.c_str();
    if (name.empty()) return false;
    if (entries[i].refusable) return true;
    if (entries[i].kind == TarEntry::Kind::file && name.ends_with('/') && !entries[i].data.empty())
      return false;
  }
  return false;
}

// A file's contents by its path.
using Contents = std::map<std::string, std::string, std::less<>>;

struct ReadBack {
  updater::Package package;
  Contents contents;
};

// read_package with a sink that keeps what it is given. On success the sink saw exactly the
// package's entries, in order, and each file's pieces add up to its size.
inline std::expected<ReadBack, std::string> read_with_contents(
    std::string_view bytes, const updater::PackageLimits& limits = {}) {
  std::vector<updater::PackageEntry> begun;
  Contents contents;
  std::string* open = nullptr;
  updater::PackageSink sink{
      [&](const updater::PackageEntry& entry) -> std::expected<void, std::string> {
        begun.push_back(entry);
        open = entry.folder ? nullptr : &contents[entry.path];
        return {};
      },
      [&](std::string_view piece) -> std::expected<void, std::string> {
        require(open != nullptr && !piece.empty());
        open->append(piece);
        return {};
      }};
  auto package = updater::read_package(bytes, limits, &sink);
  if (!package) return std::unexpected(package.error());
  require(begun.size() == package->entries.size());
  for (std::size_t i = 0; i < begun.size(); ++i) {
    const auto& a = begun[i];
    const auto& b = package->entries[i];
    require(a.path == b.path && a.folder == b.folder && a.executable == b.executable &&
            a.size == b.size);
    require(b.folder ? !contents.contains(b.path) : contents.at(b.path).size() == b.size);
  }
  return ReadBack{std::move(*package), std::move(contents)};
}

// The entries of a package read back, as a tar writes them.
inline std::vector<TarEntry> entries_of(const ReadBack& read) {
  std::vector<TarEntry> out;
  for (const auto& e : read.package.entries) {
    out.push_back({e.folder ? TarEntry::Kind::folder : TarEntry::Kind::file, e.path,
                   e.folder || e.executable ? 0755u : 0644u,
                   e.folder ? std::string() : read.contents.at(e.path)});
  }
  return out;
}

// Walks the 512-byte headers of a ustar stream and writes each one's checksum, so that a
// mutated header still reaches the reader's checks past the checksum. Stops at the first block
// whose size field does not read.
inline void fix_tar_checksums(std::string& tar) {
  std::size_t at = 0;
  while (at + 512 <= tar.size()) {
    char* header = tar.data() + at;
    bool zero = true;
    for (std::size_t i = 0; i < 512 && zero; ++i) zero = header[i] == 0;
    if (zero) return;
    std::fill(header + 148, header + 156, ' ');
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(header[i]);
    std::snprintf(header + 148, 8, "%06o", sum & 0777777u);
    header[155] = ' ';
    std::size_t size = 0;
    for (std::size_t i = 124; i < 136 && header[i] >= '0' && header[i] <= '7'; ++i)
      size = size * 8 + static_cast<std::size_t>(header[i] - '0');
    if (size > tar.size()) return;
    at += 512 + (size + 511) / 512 * 512;
  }
}

}  // namespace kelpa::fuzz
