/*
 * Percent-encodes and decodes bytes with a chain of encode sets. in_encode_set first marks every
 * byte outside printable ASCII. It then asks in_set_itself for the bytes that the given set adds,
 * and in_parent_set, which calls in_encode_set again for the set it is built on. So a set's
 * members are the union of everything down its chain to c0_control. fragment and query are both
 * built on c0_control, and special_query and path are both built on query.
 */
#include "util/percent_encoding.hpp"

namespace kelpa::util {

namespace {

// Only the bytes a set adds beyond its parent set; the inherited bytes are checked in
// in_parent_set.
bool in_set_itself(unsigned char b, EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::special_query:
      return b == '\'';
    case EncodeSet::path:
      return b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case EncodeSet::userinfo:
      return b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
             b == '|';
    case EncodeSet::component:
      return (b >= '$' && b <= '&') || b == '+' || b == ',';
    case EncodeSet::form_urlencoded:
      return b == '!' || (b >= '\'' && b <= ')') || b == '~';
  }
  return false;
}

// The set each set is built on; the fragment set is the only one that is not part of the chain.
bool in_parent_set(unsigned char b, EncodeSet set) {
  // Example: '@' in the component set is not among component's own bytes, so this asks the
  // userinfo set, whose own bytes include '@'.
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
    case EncodeSet::query:
      return in_encode_set(b, EncodeSet::c0_control);
    case EncodeSet::special_query:
    case EncodeSet::path:
      return in_encode_set(b, EncodeSet::query);
    case EncodeSet::userinfo:
      return in_encode_set(b, EncodeSet::path);
    case EncodeSet::component:
      return in_encode_set(b, EncodeSet::userinfo);
    case EncodeSet::form_urlencoded:
      return in_encode_set(b, EncodeSet::component);
  }
  return false;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // Controls, DEL and every non-ASCII byte are caught here for all sets, so the c0_control set is
  // exactly these bytes.
  if (byte < 0x20 || byte > 0x7E) return true;
  return in_set_itself(byte, set) || in_parent_set(byte, set);
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (char c : input) {
    auto b = static_cast<unsigned char>(c);
    // The space test comes before the set test, so the form encoding writes "+" even though space
    // belongs to that set.
    if (space_as_plus && b == ' ') {
      out += '+';
    } else if (in_encode_set(b, set)) {
      out += '%';
      // High nibble, then low nibble. Example: byte 0xE9 becomes "%E9".
      out += digits[b >> 4];
      out += digits[b & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // The i + 2 < size test makes sure two bytes follow the "%". So "%41" decodes to "A", while a
    // trailing "%4" is kept as it is.
    if (input[i] == '%' && i + 2 < input.size() && hex_digit_value(input[i + 1]) >= 0 &&
        hex_digit_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2]));
      // Skips the two hex digits; the loop's own increment then moves past the last one.
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace kelpa::util
