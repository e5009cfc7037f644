/*
 * Converts domains to ASCII for the host parser. All-ASCII domains without an "xn--" label are
 * only lower-cased. Other domains go through one shared ICU UTS #46 object, whose UTF-8 conversion
 * writes into a buffer that is regrown once if ICU reports overflow. ICU errors outside the
 * ignored set, a failed ICU setup and an empty result all become the single error text
 * kInvalidName.
 */
#include "util/url_idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <ranges>

namespace kelpa::util {

namespace {

constexpr std::string_view kInvalidName = "invalid international domain name";

// The URL Standard's flags: CheckBidi, CheckJoiners, non-transitional processing; STD3 rules
// off. ICU has no switch for CheckHyphens or VerifyDnsLength, so their errors are ignored below.
constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Built once; ICU's UTS #46 objects are immutable and safe to share between threads.
const UIDNA* uts46() {
  // Built on first use; if ICU cannot build it, the null stays, and every domain that needs
  // processing fails.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Matches an "xn--" prefix on any label, in any case; such labels must go through the full
// processing instead of only being lower-cased.
bool has_ace_label(std::string_view domain) {
  for (auto part : std::views::split(domain, '.')) {
    std::string_view label(part.begin(), part.end());
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
        label[2] == '-' && label[3] == '-')
      return true;
  }
  return false;
}

std::expected<std::string, std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return std::unexpected(std::string(kInvalidName));
  // The first guess at the output size is four bytes per input byte plus 16.
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, so one retry uses that plus a spare byte; a
    // second overflow falls through to the failure below.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // Errors in kIgnoredErrors, such as a leading hyphen or an empty label, do not fail the
    // conversion.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0)
      return std::unexpected(std::string(kInvalidName));
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected(std::string(kInvalidName));
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain) && !has_ace_label(domain)) {
    // The processing would only lower-case such a domain.
    result.assign(domain);
    std::ranges::transform(result, result.begin(), ascii_lower);
  } else {
    auto converted = uts46_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  // Covers "" and any domain that the processing maps to nothing.
  if (result.empty()) return std::unexpected(std::string(kInvalidName));
  return result;
}

}  // namespace kelpa::util
