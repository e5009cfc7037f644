#pragma once
// The fake service's own form encoding, and HTML escaping for its pages.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpa::fake_service {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Decoded independently of src/util so that the fake stays an outside check of the client's
// encoding:
// "+" is a space, %XX is a byte, a malformed escape stays as written, a pair without "=" has an
// empty value.
Pairs decode_form(std::string_view text);

// Only ASCII alphanumerics and "*-._" stay as they are; a space becomes "+".
std::string encode_form(const Pairs& pairs);

// The first value named `name`, if any.
std::optional<std::string> find_value(const Pairs& pairs, std::string_view name);

std::string escape_html(std::string_view text);

}  // namespace kelpa::fake_service
