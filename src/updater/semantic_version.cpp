/*
 * Parses, prints and orders semantic versions. parse_version splits off build metadata at the
 * first '+', then the pre-release at the first '-', then requires exactly three dot-separated
 * numbers; version_text joins the parts back; compare_versions orders the numbers, then
 * pre-release, then build lists through compare_lists and compare_identifier.
 */
#include "updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace kelpa::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty, non-digit or leading-zero text ("007", but not "0") is none, and so is a value beyond the
// uint64 range, which from_chars reports as an error.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts, as in "rc..1" or a trailing dot, fail the character check; with numbers_strict, as
// for the pre-release, a digits-only part like "01" is refused, while build metadata keeps it.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numbers_strict) {
  std::vector<std::string> out;
  for (;;) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (!identifier_chars(part)) return std::nullopt;
    if (numbers_strict && all_digits(part) && part.size() > 1 && part[0] == '0')
      return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

// Digit strings of any length compare without overflow: "10" beats "9" by length; when the
// stripped digits are equal, as for build identifiers "01" and "1", the longer raw text is
// greater, so the two never tie.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a);
  bool bn = all_digits(b);
  if (an && bn) {
    // Compared as numbers without converting: fewer digits (after leading zeros) is smaller.
    auto strip = [](const std::string& s) {
      std::size_t i = s.find_first_not_of('0');
      return i == std::string::npos ? std::string_view() : std::string_view(s).substr(i);
    };
    auto x = strip(a);
    auto y = strip(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x.compare(y); c != 0) return c <=> 0;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  // Alphanumeric identifiers compare by character code, so "Z" sorts before "a".
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // With an equal prefix the longer list is greater: "alpha" comes before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view rest = text;
  std::string_view build;
  // Build is split off first so a '-' inside it stays there: "1.0.0+b-5" has build ["b-5"] and no
  // pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    auto parts = identifiers(build, false);
    if (!parts) return std::nullopt;
    v.build = std::move(*parts);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto parts = identifiers(rest.substr(dash + 1), true);
    if (!parts) return std::nullopt;
    v.pre_release = std::move(*parts);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* numbers[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(rest.substr(0, dot));
    if (!n) return std::nullopt;
    *numbers[i] = *n;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

std::string version_text(const Version& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) out.append(1, '-').append(join(v.pre_release));
  if (!v.build.empty()) out.append(1, '+').append(join(v.build));
  return out;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release beats its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
  // Build metadata last: a release without it comes first.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_lists(a.build, b.build);
}

}  // namespace kelpa::updater
