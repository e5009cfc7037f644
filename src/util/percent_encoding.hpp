#pragma once
// Percent-encoding and decoding with the URL Standard's encode sets.

#include <string>
#include <string_view>

namespace kelpa::util {

// The URL Standard's percent-encode sets; each one holds everything the one before it holds.
enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// 0 to 15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(char c);

// True when the byte must be written as "%XX" in that set. Bytes above 0x7E are in every set.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes of `input`, each byte of the set as "%XX" with upper-case digits;
// with `space_as_plus` a space becomes "+" (the form encoding).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Every "%" followed by two hexadecimal digits becomes the byte they name; anything else,
// a stray "%" included, is kept as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace kelpa::util
