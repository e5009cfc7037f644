#pragma once
// The one gate for in-app paths that arrive from outside (links, "next" targets), and the path
// helpers it is built from.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/url.hpp"

namespace kelpa::rules {

// The one gate for paths that arrive from outside: the cleaned in-app path, or none.
std::optional<std::string> sanitize_in_app_path(std::string_view text);

// Sign-in paths (at or below "/login", "/auth" or "/oauth") belong to the desktop's own sign-in
// flows, never to a link; a path that cannot be decoded counts as one.
bool is_sign_in_path(std::string_view path);

// Strict: a stray "%" or bytes that are not UTF-8 give none.
std::optional<std::string> percent_decode_path(std::string_view text);

// True when `path` equals a prefix or lies below it ("/a" covers "/a/b", not "/ab").
bool path_has_prefix(std::span<const std::string_view> prefixes, std::string_view path);

// The URL's query re-encoded without "_rsc" pairs; none when it has no query.
std::optional<std::string> strip_rsc_pairs(const util::Url& url);

// The parse base of the gate, a host that can never exist.
const util::Url& placeholder_origin();

}  // namespace kelpa::rules
