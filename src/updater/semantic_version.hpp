#pragma once
// Versions of the program in semantic-version form: what an offered release must beat.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // build metadata identifiers
};

// Strict "MAJOR.MINOR.PATCH[-pre][+build]": no leading zeros in numbers, identifiers of
// [0-9A-Za-z-] only. Anything else is none, so a version from outside is only ever used in
// the form `version_text` writes.
std::optional<Version> parse_version(std::string_view text);

// The canonical text of a parsed version.
std::string version_text(const Version& version);

// Major, minor, patch, then pre-release (a release beats its pre-releases; numeric
// identifiers compare as numbers and below alphanumeric ones), then build metadata the same
// way, so that no two different versions compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b);

inline bool is_newer(const Version& offered, const Version& running) {
  return compare_versions(offered, running) == std::strong_ordering::greater;
}

}  // namespace kelpa::updater
