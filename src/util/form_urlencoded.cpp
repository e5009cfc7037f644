/*
 * Parses and serializes form-encoded pairs, splitting on "&" and the first "=", and leaving
 * escaping to the percent-encoding and UTF-8 helpers.
 */
#include "util/form_urlencoded.hpp"

#include <algorithm>

#include "util/percent_encoding.hpp"
#include "util/unicode.hpp"

namespace kelpa::util {

namespace {

std::string decode_form_part(std::string_view part) {
  std::string spaced(part);
  // "+" becomes a space before percent-decoding, so an escaped "%2B" still decodes to a literal
  // "+".
  std::ranges::replace(spaced, '+', ' ');
  return decode_utf8_lossy(percent_decode(spaced));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  while (!input.empty()) {
    auto amp = input.find('&');
    auto sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view{} : input.substr(amp + 1);
    // Empty sequences, as in "a=1&&b=2" or after a trailing "&", add no pair.
    if (sequence.empty()) continue;
    auto eq = sequence.find('=');
    auto name = sequence.substr(0, eq);
    // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c".
    auto value = eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
    pairs.emplace_back(decode_form_part(name), decode_form_part(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';  // every pair writes at least "="
    percent_encode_append(out, name, EncodeSet::form_urlencoded, true);
    out += '=';
    percent_encode_append(out, value, EncodeSet::form_urlencoded, true);
  }
  return out;
}

}  // namespace kelpa::util
