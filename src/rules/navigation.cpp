/*
 * Classifies each web-view navigation first by scheme, then by where the URL points: the
 * compiled-in offline page, a waiting sign-in callback, the service origin (where auth paths and a
 * few others get their own verdicts), loopback hosts, listed frame origins and billing pages. The
 * helpers parse the serialized IPv4 and IPv6 forms of a URL host to spot loopback addresses, and
 * they match decoded paths against fixed prefixes. The order of the checks in classify_navigation
 * matters, because the first verdict reached wins.
 */
#include "rules/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "rules/frame_origins.hpp"
#include "rules/in_app_url.hpp"
#include "rules/path_gate.hpp"
#include "shell/access_control.hpp"

namespace kelpa::rules {
namespace {

constexpr std::string_view kOfflinePath = "/offline.html";

// Delegates to the path gate's prefix test with a one-entry list.
bool path_at_or_below(std::string_view path, std::string_view prefix) {
  const std::array<std::string_view, 1> prefixes{prefix};
  return path_has_prefix(prefixes, path);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The first byte of a serialized IPv4 host ("127.0.0.1"), or none for any other host.
std::optional<unsigned> ipv4_first_byte(std::string_view host) {
  unsigned parts = 0;
  unsigned first = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    std::size_t end = host.find('.', at);
    if (end == std::string_view::npos) end = host.size();
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(host.data() + at, host.data() + end, value);
    if (ec != std::errc{} || ptr != host.data() + end || end == at || value > 255) {
      return std::nullopt;
    }
    if (parts == 0) first = value;
    ++parts;
    at = end + 1;
  }
  if (parts != 4) return std::nullopt;
  return first;
}

// The eight pieces of a serialized IPv6 host ("[::ffff:7f00:1]"), or none.
std::optional<std::array<std::uint16_t, 8>> ipv6_pieces(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return std::nullopt;
  host = host.substr(1, host.size() - 2);
  auto read = [](std::string_view text) -> std::optional<std::vector<std::uint16_t>> {
    std::vector<std::uint16_t> pieces;
    if (text.empty()) return pieces;
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t end = text.find(':', at);
      if (end == std::string_view::npos) end = text.size();
      std::uint16_t value = 0;
      auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value, 16);
      if (ec != std::errc{} || ptr != text.data() + end || end == at) return std::nullopt;
      pieces.push_back(value);
      at = end + 1;
    }
    return pieces;
  };
  std::array<std::uint16_t, 8> out{};
  const std::size_t gap = host.find("::");
  if (gap == std::string_view::npos) {
    auto all = read(host);
    if (!all || all->size() != 8) return std::nullopt;
    std::ranges::copy(*all, out.begin());
    return out;
  }
  auto head = read(host.substr(0, gap));
  auto tail = read(host.substr(gap + 2));
  // "::" stands for at least one zero piece, so at most seven pieces may surround it. For "[::1]"
  // the head is empty and the tail {1} is copied to the last slot.
  if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  std::ranges::copy(*head, out.begin());
  std::ranges::copy(*tail, out.end() - static_cast<std::ptrdiff_t>(tail->size()));
  return out;
}

bool is_sign_in_callback(const util::Url& url, std::optional<std::string_view> callback) {
  if (!callback) return false;
  // Only scheme, host, port and path are compared, so the callback's query does not stop a match;
  // a callback that does not parse never matches.
  auto expected = util::parse_url(*callback);
  return expected && expected->scheme() == url.scheme() && expected->host() == url.host() &&
         expected->port() == url.port() && expected->path() == url.path();
}

NavigationDecision classify_in_app(const util::Url& url, const NavigationContext& context) {
  // Paths are matched after percent-decoding, so encoded spellings reach the same checks; a path
  // that does not decode is blocked.
  auto decoded = percent_decode_path(url.path());
  if (!decoded) return NavigationDecision::block;
  if (path_at_or_below(*decoded, "/auth/desktop")) {
    // The desktop hand-off loads only when its first "code" value is the expected code; with no
    // awaited code it is always blocked.
    return context.hand_off_code && code_query_equals(url, *context.hand_off_code)
               ? NavigationDecision::allow
               : NavigationDecision::block;
  }
  if (path_at_or_below(*decoded, "/auth/google")) return NavigationDecision::google_hand_off;
  if (is_integration_connect_path(*decoded) || is_new_recording_path(*decoded)) {
    return NavigationDecision::open_externally;
  }
  return NavigationDecision::allow;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  const std::string lower = ascii_lower(host);
  if (lower == "localhost" || lower == "localhost." || lower.ends_with(".localhost") ||
      lower.ends_with(".localhost.")) {
    return true;
  }
  if (auto first = ipv4_first_byte(host)) return *first == 127 || *first == 0;
  if (auto pieces = ipv6_pieces(host)) {
    const auto& p = *pieces;
    const bool zero_head = std::all_of(p.begin(), p.begin() + 5, [](auto v) { return v == 0; });
    // Pieces 0 to 6 are all zero and the last piece is 0 or 1: "::" or "::1".
    if (zero_head && p[5] == 0 && p[6] == 0 && (p[7] == 0 || p[7] == 1)) return true;
    // An IPv4-mapped ::ffff:a.b.c.d host has a in the high byte of piece 6: "[::ffff:7f00:1]"
    // gives 0x7f00, whose high byte is 127.
    if (zero_head && p[5] == 0xffff && (p[6] >> 8) == 127) return true;
  }
  return false;
}

bool is_offline_page(const util::Url& url) {
  static const auto local = util::parse_url(std::string(shell::kLocalOrigin) + "/");
  // Parsed once; the query and fragment are not compared, and a URL with an explicit port never
  // matches.
  return local && url.scheme() == local->scheme() && url.host() == local->host() && !url.port() &&
         url.path() == kOfflinePath;
}

bool code_query_equals(const util::Url& url, std::string_view code) {
  auto value = util::first_query_value(url, "code");
  return value && *value == code;
}

bool is_desktop_hand_off_path(const util::Url& url, std::string_view service_origin) {
  if (!is_in_app_url(url, service_origin)) return false;
  auto decoded = percent_decode_path(url.path());
  return decoded && path_at_or_below(*decoded, "/auth/desktop");
}

bool is_integration_connect_path(std::string_view decoded_path) {
  constexpr std::string_view kPrefix = "/api/integrations/";
  if (!decoded_path.starts_with(kPrefix)) return false;
  std::string_view rest = decoded_path.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  // "/api/integrations/slack/connect" matches; "/api/integrations//connect" (empty name) and
  // "/api/integrations/a/b/connect" (extra segment) do not.
  return slash != std::string_view::npos && slash > 0 && rest.substr(slash + 1) == "connect";
}

bool is_new_recording_path(std::string_view decoded_path) {
  return decoded_path == "/recordings/new" || decoded_path == "/recordings/new/";
}

std::optional<std::string> next_target_path(const util::Url& url) {
  auto next = util::first_query_value(url, "next");
  if (!next) return std::nullopt;
  // The result is whatever the path gate's sanitizer returns for the first "next" value.
  return sanitize_in_app_path(*next);
}

NavigationDecision classify_navigation(const util::Url& url, const NavigationContext& context) {
  const std::string& scheme = url.scheme();
  if (scheme == "tel" || scheme == "mailto") return NavigationDecision::open_externally;
  if (scheme == "blob" || scheme == "data" || scheme == "about") return NavigationDecision::allow;
  // Any other scheme loads only for the offline page.
  if (scheme != "http" && scheme != "https") {
    return is_offline_page(url) ? NavigationDecision::allow : NavigationDecision::block;
  }
  if (is_offline_page(url)) return NavigationDecision::allow;
  // This comes before the loopback rule: the waiting sign-in callback lives on a loopback host and
  // would otherwise be blocked.
  if (is_sign_in_callback(url, context.sign_in_callback)) return NavigationDecision::allow;
  if (is_in_app_url(url, context.base)) return classify_in_app(url, context);
  // Off-origin loopback addresses are blocked outright rather than handed to the system's handler,
  // plain http included.
  if (is_loopback_host(url.host().value_or(""))) return NavigationDecision::block;
  // Plain http elsewhere always goes out, so the frame-origin and billing rules below only ever
  // see https.
  if (scheme == "http") return NavigationDecision::open_externally;
  if (is_frame_origin(url, context.frame_origins)) return NavigationDecision::allow;
  // Any https URL loads while the navigating page is an in-app page at or below "/admin/billing".
  if (context.page_in_app && path_at_or_below(context.page_path, "/admin/billing")) {
    return NavigationDecision::allow;
  }
  return NavigationDecision::open_externally;
}

}  // namespace kelpa::rules
