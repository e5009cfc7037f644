/*
 * Implements the form encoding and HTML escaping that the fake service uses on its own.
 * decode_form splits the text on "&" and then on the first "=", and decode_component turns "+" and
 * %XX escapes into bytes. encode_form joins pairs with "&", and encode_component percent-escapes
 * each byte. find_value and escape_html are plain lookups and replacements that keep no state.
 */
#include "support/fake_service/form.hpp"

namespace kelpa::fake_service {

namespace {

// Returns -1 for any character that is not a hex digit, and decode_component treats that as a
// malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Both following characters must exist and be hex digits, so a "%4" at the end or a "%zz"
      // falls to the else branch and is kept as written. A valid escape takes three characters,
      // hence i += 2 plus the loop's ++i.
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void encode_component(std::string_view text, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : text) {
    // The unsigned value makes bytes of 0x80 and above index digits correctly: a byte 0xC3 gives
    // digits[12] and digits[3], written as "%C3".
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 15]);
    }
  }
}

}  // namespace

Pairs decode_form(std::string_view text) {
  Pairs pairs;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    // Empty pieces from "&&", a leading "&" or a trailing "&" are skipped, so "a=1&&b=2" yields
    // two pairs.
    if (piece.empty()) continue;
    // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c".
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_component(piece), std::string{});
    } else {
      pairs.emplace_back(decode_component(piece.substr(0, eq)),
                         decode_component(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::string encode_form(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The "=" is always written, so an empty value encodes as "name=", and an empty list gives an
    // empty string.
    if (!out.empty()) out.push_back('&');
    encode_component(name, out);
    out.push_back('=');
    encode_component(value, out);
  }
  return out;
}

std::optional<std::string> find_value(const Pairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    // Names are compared exactly and case-sensitively; later pairs with the same name are never
    // reached.
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace kelpa::fake_service
