#pragma once
// URLs as the URL Standard parses and serializes them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/form_urlencoded.hpp"
#include "util/percent_encoding.hpp"

namespace kelpa::util {

// A URL record of the URL Standard, made by parse_url.
class Url {
 public:
  const std::string& scheme() const { return scheme_; }  // lower case, no ':'
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialized: "example.com", "127.0.0.1", "[::1]", an opaque host, or "" for an empty host.
  std::optional<std::string> host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }  // none when default or absent
  std::uint16_t port_or_default() const;                       // 0 when the scheme has no default
  std::string path() const;                                    // "/a/b", or the opaque path
  std::optional<std::string> query() const { return query_; }  // without '?'
  std::optional<std::string> fragment() const { return fragment_; }  // without '#'
  bool has_opaque_path() const { return has_opaque_path_; }
  bool is_special() const;

  std::string href(bool exclude_fragment = false) const;
  // "scheme://host[:port]" for http, https, ws, wss, ftp (and blob: of those); "null" otherwise.
  std::string origin() const;

  void set_query(std::optional<std::string> query);  // raw, already encoded
  // Form-encoded and '&'-joined onto any existing query; no pairs leave the query as it is.
  void append_query_pairs(const FormPairs& pairs);
  void set_fragment(std::optional<std::string> fragment);  // raw, already encoded

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_segments_;
  std::string opaque_path_;
  bool has_opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The basic URL parser. `input` is UTF-8 (invalid sequences count as U+FFFD); a relative
// reference needs `base`. A failure is one of these texts: "relative URL without a base",
// "relative URL with an opaque base", "empty host", "invalid port number", "invalid IPv4
// address", "invalid IPv6 address", "invalid domain character", "invalid international domain
// name".
std::expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

// The value of the first query pair with that name, both decoded as form data.
std::optional<std::string> first_query_value(const Url& url, std::string_view name);

}  // namespace kelpa::util
