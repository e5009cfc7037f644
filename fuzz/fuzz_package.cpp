// links: kelpa_updater
// The package reader: whatever archive comes, only plain files and folders with clean relative
// names come out, within the limits; reading with a sink and without one agree; and what reads
// writes back to a tar that reads the same, entries, contents and manifest.
// An input that starts with 'T' is a list of entries written as a tar first, so that names,
// kinds and modes get explored past the archive's own checksums; one that starts with 'C' is
// a plain tar whose header checksums are made right before reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tar_writer.hpp"
#include "updater/package_reader.hpp"

namespace {

using kelpa::fuzz::ReadBack;
using kelpa::fuzz::require;

bool same_entries(const kelpa::updater::Package& a, const kelpa::updater::Package& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.path != y.path || x.folder != y.folder || x.size != y.size) return false;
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
    const auto entries = kelpa::fuzz::entries_from(bytes.substr(1));
    std::size_t count = 0;
    written = kelpa::fuzz::write_tar(entries, false, &count);
    refusable = kelpa::fuzz::any_refusable(entries, count);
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
  auto streamed = kelpa::fuzz::read_with_contents(bytes, limits);
  require(package.has_value() == streamed.has_value());
  if (!package) {
    require(!package.error().empty() && package.error() == streamed.error());
    return 0;
  }
  require(same_entries(*package, streamed->package));
  require(!refusable);
  std::uint64_t total = 0;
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

  auto again = kelpa::fuzz::read_with_contents(
      kelpa::fuzz::write_tar(kelpa::fuzz::entries_of(*streamed)), limits);
  require(again && same_entries(streamed->package, again->package) &&
          again->contents == streamed->contents);
  return 0;
}
