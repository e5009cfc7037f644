// links: kelpa_updater
// The package reader: whatever archive comes, only plain files and folders with clean
// relative names come out, within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/package_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kelpa::updater::PackageLimits limits;
  limits.max_entries = 64;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  auto package = kelpa::updater::read_package(bytes, limits);
  if (!package) return 0;
  std::size_t total = 0;
  for (const auto& entry : package->entries) {
    std::string_view path = entry.path;
    if (path.empty() || path.front() == '/' || path.back() == '/') std::abort();
    if (path == ".." || path.starts_with("../") || path.ends_with("/..") ||
        path.find("/../") != std::string_view::npos) {
      std::abort();
    }
    total += entry.data.size();
  }
  if (package->entries.size() > limits.max_entries || total > limits.max_total_bytes) std::abort();
  return 0;
}
