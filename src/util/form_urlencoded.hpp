#pragma once
// The form encoding of name/value pairs (application/x-www-form-urlencoded).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpa::util {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded bytes to name/value pairs in their order: "+" is a space,
// percent-escapes are decoded, invalid UTF-8 becomes U+FFFD; a pair without "=" has an empty value.
FormPairs parse_form_urlencoded(std::string_view input);

// Pairs to "name=value&..." with only ASCII alphanumerics and "*-._" kept, a space as "+".
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace kelpa::util
