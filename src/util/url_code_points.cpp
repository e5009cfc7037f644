/*
 * Converts between UTF-8 bytes and code-point strings for the URL parser. utf8_to_code_points
 * decodes with a small state machine that turns every malformed sequence into U+FFFD, and
 * append_utf8 and code_points_to_utf8 encode code points back into bytes.
 */
#include "util/url_code_points.hpp"

namespace kelpa::util {

std::u32string utf8_to_code_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  // code_point accumulates payload bits, needed counts the continuation bytes still due, and
  // lower/upper bound the next continuation byte.
  char32_t code_point = 0;
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out += b;
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // The first continuation byte is narrowed to rule out overlong forms and surrogates: after
        // E0 it must be at least A0, and after ED at most 9F.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x07;
      } else {
        out += U'\uFFFD';
      }
      continue;
    }
    // For example, E0 80 yields two U+FFFD: 80 is below A0, so the E0 sequence ends without
    // consuming it, and 80 alone is then no lead byte.
    if (b < lower || b > upper) {
      // The byte is not consumed: it may start the next sequence.
      needed = 0;
      lower = 0x80;
      upper = 0xBF;
      out += U'\uFFFD';
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3F);
    if (--needed == 0) out += code_point;
  }
  // A sequence cut off by the end of the input counts as a single U+FFFD; for example, E2 82 gives
  // one.
  if (needed != 0) out += U'\uFFFD';
  return out;
}

// Chooses 1 to 4 bytes by range; for example, U+00E9 becomes C3 A9, from 0xC0|3 and 0x80|0x29.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

}  // namespace kelpa::util
