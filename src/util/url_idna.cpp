#include "util/url_idna.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ranges>

namespace kelpa::util {

namespace {

constexpr std::string_view kInvalidName = "invalid international domain name";

struct FreeIdn2 {
  void operator()(char* p) const { idn2_free(p); }
};

std::optional<std::string> idn2_call(int (*convert)(const char*, char**, int),
                                     const std::string& input, int flags) {
  char* raw = nullptr;
  int rc = convert(input.c_str(), &raw, flags);
  std::unique_ptr<char, FreeIdn2> out(raw);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

int to_ascii(const char* in, char** out, int flags) { return idn2_to_ascii_8z(in, out, flags); }
int to_unicode(const char* in, char** out, int flags) {
  return idn2_to_unicode_8z8z(in, out, flags);
}

constexpr int kFlags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && lower_ascii(label.substr(0, 4)) == "xn--";
}

// libidn2 copies ASCII labels unchecked, so an "xn--" label is checked here: it must decode
// to a non-ASCII label that encodes back to itself.
bool valid_ace_label(std::string_view label) {
  std::string lowered = lower_ascii(label);
  auto decoded = idn2_call(to_unicode, lowered, 0);
  if (!decoded || decoded->empty() || is_ascii(*decoded)) return false;
  auto encoded = idn2_call(to_ascii, *decoded, kFlags);
  return encoded && lower_ascii(*encoded) == lowered;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  for (auto part : std::views::split(domain, '.')) {
    std::string_view label(part.begin(), part.end());
    if (!is_ascii(label) || !starts_with_ace_prefix(label)) continue;
    if (!valid_ace_label(label)) return std::unexpected(std::string(kInvalidName));
  }
  // libidn2 reads C strings; a NUL is a forbidden domain code point anyway.
  if (domain.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("invalid domain character"));
  }
  std::string result;
  if (is_ascii(domain)) {
    result = lower_ascii(domain);
  } else {
    auto converted = idn2_call(to_ascii, std::string(domain), kFlags);
    if (!converted) return std::unexpected(std::string(kInvalidName));
    result = lower_ascii(*converted);
  }
  if (result.empty()) return std::unexpected(std::string(kInvalidName));
  return result;
}

}  // namespace kelpa::util
