#pragma once
// Internationalised domain names to their ASCII form, for the URL parser.

#include <expected>
#include <string>
#include <string_view>

namespace kelpa::util {

// The URL Standard's domain to ASCII (not strict): UTS #46 non-transitional processing with
// joiner and bidi checks, no STD3 rules, no hyphen checks, no DNS length limits. `domain` is UTF-8.
// The result is lower case; an input that the processing rejects, or that maps to nothing, is an
// error text.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace kelpa::util
