/*
 * Parses and serializes URL hosts. parse_host sends bracketed input to parse_ipv6 and non-special
 * input to parse_opaque_host. Everything else goes through percent-decoding, lossy UTF-8 decoding
 * and domain_to_ascii, then has its bytes checked, and is reparsed with parse_ipv4 when its last
 * label looks numeric. Failures are the fixed error texts below, passed up unchanged. The
 * serializers turn the numeric addresses back into dotted or colon-separated text.
 */
#include "util/url_host.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "util/percent_encoding.hpp"
#include "util/unicode.hpp"
#include "util/url_idna.hpp"

namespace kelpa::util {

namespace {

constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kBadDomainChar = "invalid domain character";

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

bool is_forbidden_host_byte(unsigned char c) {
  // The length is given explicitly because the set begins with a NUL byte, which would end a
  // literal read as a C string; the set holds 17 bytes.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_byte(unsigned char c) {
  // Domains additionally reject every C0 control, '%' and DEL.
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return hex_digit_value(c) >= 0; }

// Always returns at least one part and keeps empty parts: "1.2." gives {"1","2",""} and "" gives
// {""}, so callers may use back().
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Values past 2^32 are all failures later, so the number saturates there.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;

// A "0x" or "0X" prefix means hex and any other leading 0 means octal; "0x" alone is 0, "010" is
// 8, and "08" fails.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_digit_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    // Clamping also keeps value*16 well inside 64 bits, so long digit runs cannot wrap.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kSaturated);
  }
  return value;
}

// One trailing empty label is dropped first: "1.2.3.4." looks at "4", while "" and "." give false.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
  // Catches the other numeric forms, such as "0x1f"; an empty last label fails here.
  return parse_ipv4_number(last).has_value();
}

// '%' is not forbidden here, so escapes already in the text pass through.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
  }
  return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail(kBadIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(kBadIpv4);
  }
  std::uint64_t last = numbers.back();
  // The last number fills every remaining byte, so its limit is 256^(5-n). For "192.168.257", n is
  // 3 and 257 < 65536, giving 192.168.1.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail(kBadIpv4);
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Pieces are written left to right. compress records the index at which the pieces written after
// "::" begin, and those pieces are moved to the end afterwards.
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto done = [&] { return p >= input.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(kBadIpv6);
    p += 2;
    // "::" stands for at least one zero piece, so that index is skipped; "::1" writes 1 at index 1
    // with compress set to 1.
    compress = ++piece;
  }
  while (!done()) {
    if (piece == 8) return fail(kBadIpv6);
    if (at(p) == ':') {
      if (compress) return fail(kBadIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth leaves p on a hex digit, which then fails as an
    // unexpected code point below.
    while (length < 4 && !done() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (!done() && at(p) == '.') {
      if (length == 0) return fail(kBadIpv6);
      // Rewinds over the digits just read so they can be reread as decimal IPv4, which needs room
      // for two pieces.
      p -= length;
      if (piece > 6) return fail(kBadIpv6);
      int numbers_seen = 0;
      while (!done()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail(kBadIpv6);
          }
        }
        if (done() || !is_digit(at(p))) return fail(kBadIpv6);
        while (!done() && is_digit(at(p))) {
          auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail(kBadIpv6);
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail(kBadIpv6);
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail(kBadIpv6);
      break;
    }
    if (!done() && at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", fails.
      if (done()) return fail(kBadIpv6);
    } else if (!done()) {
      return fail(kBadIpv6);
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // For "1::2", the 2 was written at index 2 with compress at 2, so one swap moves it to index 7,
  // giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", exactly eight pieces are required.
    return fail(kBadIpv6);
  }
  return address;
}

// Octets are written most significant first.
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  // best starts at 1, so only runs of two or more zero pieces compress, and the strict > keeps the
  // first of several equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // Mid-address only one ':' is added because the previous piece already wrote its own;
      // 1:0:0:0:0:0:0:2 gives "1::2", and a trailing run gives "1::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::string hex;
    // Hex digits are lower case with no leading zeros, and a zero piece is written as "0".
    for (unsigned v = address[i]; hex.empty() || v != 0; v >>= 4)
      hex.insert(hex.begin(), digits[v & 0xF]);
    out += hex;
    if (i != 7) out += ':';
  }
  return out;
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" or a missing closing ']' fails.
    if (input.size() < 2 || input.back() != ']') return fail(kBadIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return std::string(1, '[').append(serialize_ipv6(*address)).append(1, ']');
  }
  if (is_opaque) return parse_opaque_host(input);
  // For example, "%41.com" decodes to "A.com" and comes back as "a.com".
  auto ascii = domain_to_ascii(decode_utf8_lossy(percent_decode(input)));
  if (!ascii) return std::unexpected(ascii.error());
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return serialize_ipv4(*address);
  }
  return *ascii;
}

}  // namespace kelpa::util
