#pragma once
// The release document that the update endpoint answers, {"version", "url", "signature"},
// and the binding of a signed package to the release it was offered as.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater/semantic_version.hpp"

namespace kelpa::updater {

inline constexpr std::string_view kPackageName = "kelpa-timer";
// A release document is three short fields; anything longer is refused before it is parsed.
inline constexpr std::size_t kMaxReleaseBytes = 64 * 1024;

// What is needed to fetch, verify and install one offered release.
struct Release {
  Version version;
  std::string version_text;  // canonical
  std::string url;
  MinisignSignature signature;
};

// Reads the document: "version" a semantic version, "url" a URL, "signature" the standard
// base64 of the minisign signature text. At most kMaxReleaseBytes, nested no deeper than the
// JSON reader's limit.
std::expected<Release, std::string> parse_release(std::string_view json_text);

// The trusted comment a package of this release must carry:
// "product:kelpa-timer<TAB>target:<target><TAB>arch:<arch><TAB>version:<version>".
std::string trusted_comment_for(std::string_view target, std::string_view arch,
                                std::string_view version);

// The fields of a signed trusted comment must name this product, target, arch and the
// offered version; other fields (a time stamp) may come along.
std::expected<void, std::string> check_trusted_comment(std::string_view comment,
                                                       std::string_view target,
                                                       std::string_view arch,
                                                       std::string_view version);

}  // namespace kelpa::updater
