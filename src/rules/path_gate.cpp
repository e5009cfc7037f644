/*
 * Turns text from outside into an in-app path, or none. sanitize_in_app_path rejects bad bytes,
 * parses the text against a placeholder origin, and refuses other origins and sign-in paths. It
 * then rebuilds the path, the query without "_rsc" pairs, and the fragment. is_sign_in_path
 * decodes strictly before matching prefixes.
 */
#include "rules/path_gate.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "util/form_urlencoded.hpp"
#include "util/percent_encoding.hpp"
#include "util/unicode.hpp"

namespace kelpa::rules {

const util::Url& placeholder_origin() {
  // Built once, on first use; a parse failure aborts, because every gate call parses against this
  // base.
  static const util::Url base = [] {
    auto url = util::parse_url("https://kelpa-placeholder.invalid/");
    if (!url) {
      std::fputs("the base is a URL\n", stderr);
      std::abort();
    }
    return std::move(*url);
  }();
  return base;
}

std::optional<std::string> percent_decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters: "/a%4" ends with i + 2 == size and gives none.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    const int high = util::hex_digit_value(text[i + 1]);
    const int low = util::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // Example: "%2F" gives high 2 and low 15, so byte 47, a '/'.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Lossy decoding changes only invalid UTF-8, so any difference means the bytes are not UTF-8.
  if (util::decode_utf8_lossy(out) != out) {
    return std::nullopt;
  }
  return out;
}

bool path_has_prefix(std::span<const std::string_view> prefixes, std::string_view path) {
  for (std::string_view prefix : prefixes) {
    if (path == prefix ||
        (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool is_sign_in_path(std::string_view path) {
  static constexpr std::array<std::string_view, 3> sign_in_prefixes{"/login", "/auth", "/oauth"};
  auto decoded = percent_decode_path(path);
  // Matching the decoded path catches percent-encoded spellings of a sign-in prefix; text that
  // will not decode is refused as one.
  return !decoded || path_has_prefix(sign_in_prefixes, *decoded);
}

std::optional<std::string> strip_rsc_pairs(const util::Url& url) {
  if (!url.query()) {
    return std::nullopt;
  }
  util::FormPairs kept;
  for (auto& pair : util::parse_form_urlencoded(*url.query())) {
    if (pair.first != "_rsc") {
      kept.push_back(std::move(pair));
    }
  }
  return util::serialize_form_urlencoded(kept);
}

std::optional<std::string> sanitize_in_app_path(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.starts_with("//")) {
    return std::nullopt;
  }
  // In UTF-8 these characters are single bytes that no other character contains.
  for (unsigned char c : text) {
    if (c < 0x20 || c == '\\' || c == 0x7F) {
      return std::nullopt;
    }
  }
  const util::Url& base = placeholder_origin();
  auto url = util::parse_url(text, &base);
  // The text is resolved against the base; a result naming another scheme or host has a different
  // origin and is refused.
  if (!url || url->origin() != base.origin()) {
    return std::nullopt;
  }
  std::string path = url->path();
  // The parsed path is checked again, since parsing can normalize it into a new shape.
  if (path.starts_with("//") || is_sign_in_path(path)) {
    return std::nullopt;
  }
  // A query left empty once the "_rsc" pairs are gone adds no '?', and an empty fragment adds no
  // '#'.
  if (auto query = strip_rsc_pairs(*url); query && !query->empty()) {
    path += "?" + *query;
  }
  if (auto fragment = url->fragment(); fragment && !fragment->empty()) {
    path += "#" + *fragment;
  }
  return path;
}

}  // namespace kelpa::rules
