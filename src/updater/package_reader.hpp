#pragma once
// Reads a package (.tar.gz of one version's tree with the manifest "kelpa-timer.json") in
// memory. Only plain folders and files with safe relative names come through: links,
// devices, absolute names, "..", setuid or setgid bits and oversized entries refuse the
// whole package.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::updater {

inline constexpr std::string_view kManifestName = "kelpa-timer.json";
inline constexpr std::string_view kProgramPath = "bin/kelpa-timer";

struct PackageLimits {
  std::size_t max_entries = 20'000;
  std::size_t max_entry_bytes = 256u << 20;
  std::size_t max_total_bytes = 1024u << 20;
};

struct PackageEntry {
  std::string path;  // relative, "/"-separated, no "." or ".." parts, no trailing "/"
  bool folder = false;
  bool executable = false;
  std::string data;
};

struct Manifest {
  std::string name;
  std::string version;  // canonical semantic version text
  std::string target;
  std::string arch;
};

struct Package {
  Manifest manifest;
  std::vector<PackageEntry> entries;  // in archive order; no name twice
};

std::expected<Package, std::string> read_package(std::string_view bytes,
                                                 const PackageLimits& limits = {});

// The manifest must name this product, target, arch and version.
std::expected<void, std::string> check_manifest(const Manifest& manifest, std::string_view target,
                                                std::string_view arch, std::string_view version);

}  // namespace kelpa::updater
