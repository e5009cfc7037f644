#include "util/url.hpp"

#include <array>

namespace kelpa::util {

namespace {

struct SchemePort {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

// Each special scheme with its default port; "file" has none, so port_or_default gives 0 for it.
constexpr std::array<SchemePort, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Linear, exact and case-sensitive match, so callers must pass a lower-case scheme such as the one
// the parser stores.
const SchemePort* find_special(std::string_view scheme) {
  for (const auto& entry : kSpecialSchemes) {
    if (entry.scheme == scheme) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const auto* entry = find_special(scheme);
  return entry ? entry->port : std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::uint16_t Url::port_or_default() const {
  if (port_) return *port_;
  // Reached when no port is stored, which includes a port equal to the default, since the parser
  // drops it; for example, http with no port gives 80.
  return default_port(scheme_).value_or(0);
}

std::string Url::path() const {
  if (has_opaque_path_) return opaque_path_;
  std::string out;
  for (const auto& segment : path_segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // Credentials appear only with a host; a password alone still yields ":pw@" with an empty
    // username.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out.append(1, ':').append(std::to_string(*port_));
  } else if (!has_opaque_path_ && path_segments_.size() > 1 && path_segments_.front().empty()) {
    // Keeps a path that starts with "//" from reading as an authority.
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (!exclude_fragment && fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "file" || !is_special() || !host_) return "null";
  std::string out = scheme_ + "://" + *host_;
  if (port_) out.append(1, ':').append(std::to_string(*port_));
  return out;
}

void Url::set_query(std::optional<std::string> query) { query_ = std::move(query); }

void Url::append_query_pairs(const FormPairs& pairs) {
  if (pairs.empty()) return;
  auto encoded = serialize_form_urlencoded(pairs);
  // An existing but empty query is replaced rather than getting a leading '&'.
  if (query_ && !query_->empty()) {
    *query_ += '&';
    *query_ += encoded;
  } else {
    query_ = std::move(encoded);
  }
}

void Url::set_fragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

std::optional<std::string> first_query_value(const Url& url, std::string_view name) {
  if (!url.query()) return std::nullopt;
  // The whole query is decoded into pairs, and the first pair whose decoded name matches wins;
  // later duplicates are ignored.
  for (auto& [key, value] : parse_form_urlencoded(*url.query())) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

}  // namespace kelpa::util
