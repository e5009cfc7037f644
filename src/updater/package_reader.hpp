#pragma once
// Reads a package (.tar.gz of one version's tree with the manifest "kelpa-timer.json") from
// memory, streaming each file's contents to a sink instead of holding the unpacked tree. Only
// plain folders and files with safe relative names come through: links, devices, absolute
// names, "..", names over the system's limits, setuid or setgid bits and oversized entries
// refuse the whole package.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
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
  std::uint64_t size = 0;  // of a file's contents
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

// Where the contents go while a package is read: `begin` for each entry whose header passed
// the checks, then `data` for each piece of a file's contents in order. An error of either
// ends the reading with that error.
struct PackageSink {
  std::function<std::expected<void, std::string>(const PackageEntry& entry)> begin;
  std::function<std::expected<void, std::string>(std::string_view piece)> data;
};

// Without a sink the contents are only counted (a check before anything is written). The
// checks that need the whole list (a manifest, the program, no file where a folder goes) come
// after the last entry: with a sink, a caller discards what it wrote when they fail.
std::expected<Package, std::string> read_package(std::string_view bytes,
                                                 const PackageLimits& limits = {},
                                                 const PackageSink* sink = nullptr);

// The manifest must name this product, target, arch and version.
std::expected<void, std::string> check_manifest(const Manifest& manifest, std::string_view target,
                                                std::string_view arch, std::string_view version);

}  // namespace kelpa::updater
