/*
 * Reads the compiled-in frame-origins list once into a static vector and matches URLs against its
 * patterns. A pattern is either an exact origin or an https wildcard over a domain's subdomains.
 */
#include "rules/frame_origins.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "rules/config_files.hpp"
#include "util/json.hpp"

namespace kelpa::rules {
namespace {

constexpr std::string_view kWildcard = "https://*.";

}  // namespace

std::expected<std::vector<std::string>, std::string> read_frame_origins(std::string_view json) {
  auto parsed = util::parse_json(json);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected(std::string("not an array of origins"));
  std::vector<std::string> patterns;
  for (const auto& item : *parsed) {
    // One entry that is not a text rejects the whole list; an empty array gives an empty list.
    if (!item.is_string()) return std::unexpected(std::string("an origin that is not a text"));
    patterns.push_back(item.get<std::string>());
  }
  return patterns;
}

std::span<const std::string> load_frame_origins() {
  // Initialised on the first call only; the returned span points into this vector, which lives
  // until exit.
  static const std::vector<std::string> patterns = [] {
    auto read = read_frame_origins(config_files::frame_origins_json());
    if (!read) {
      std::fputs("frame-origins.json lists origins\n", stderr);
      std::abort();
    }
    return std::move(*read);
  }();
  return patterns;
}

bool is_frame_origin(const util::Url& url, std::span<const std::string> patterns) {
  std::string origin = url.origin();
  // Patterns are compared as written, so an exact pattern must be lower-case to match.
  std::ranges::transform(origin, origin.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string host = url.host().value_or("");
  for (const std::string& pattern : patterns) {
    if (pattern.size() > kWildcard.size() - 1 && pattern.starts_with(kWildcard)) {
      // The pattern's own "." after the "*".
      const std::string suffix = pattern.substr(kWildcard.size() - 1);
      if (url.scheme() == "https" && !url.port() && host.ends_with(suffix)) return true;
    } else if (pattern == origin) {
      return true;
    }
  }
  return false;
}

}  // namespace kelpa::rules
