/*
 * Builds the service URLs the sign-in flows open, each by parsing the server joined with a fixed
 * path and then appending query pairs, and checks that an authorize URL returns to a loopback
 * callback. Because page_on aborts on a server that does not parse, every builder expects an
 * origin already accepted.
 */
#include "auth/service_pages.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/url.hpp"

namespace kelpa::auth {

namespace {

// The server is always an origin this program accepted; anything else is a programming error.
util::Url page_on(std::string_view server, std::string_view path) {
  // The path is joined as text before parsing, and a parse failure stops the program rather than
  // returning an error.
  auto url = util::parse_url(std::string(server) + std::string(path));
  if (!url) {
    std::fputs("the server is a URL\n", stderr);
    std::abort();
  }
  return std::move(*url);
}

}  // namespace

std::string authorize_url(std::string_view base, std::string_view client_id,
                          std::string_view redirect_uri, std::string_view code_challenge,
                          std::string_view state) {
  util::Url url = page_on(base, "/oauth/authorize");
  url.append_query_pairs({{"response_type", "code"},
                          {"client_id", std::string(client_id)},
                          {"redirect_uri", std::string(redirect_uri)},
                          {"code_challenge", std::string(code_challenge)},
                          {"code_challenge_method", "S256"},
                          {"state", std::string(state)},
                          {"resource", std::string(base) + "/api/v1/timer"},
                          {"scope", "time today"}});
  return url.href();
}

std::string google_sign_in_url(std::string_view server, std::string_view desktop,
                               std::uint16_t port) {
  util::Url url = page_on(server, "/auth/google");
  // The port goes out as decimal text, e.g. 49152 as "49152".
  url.append_query_pairs({{"desktop", std::string(desktop)}, {"port", std::to_string(port)}});
  return url.href();
}

std::string desktop_hand_off_url(std::string_view server, std::string_view code,
                                 std::string_view verifier,
                                 const std::optional<std::string>& next) {
  util::Url url = page_on(server, "/auth/desktop");
  util::FormPairs pairs{{"code", std::string(code)}, {"verifier", std::string(verifier)}};
  // Without `next` the URL carries only the code and the verifier.
  if (next) {
    pairs.emplace_back("next", *next);
  }
  url.append_query_pairs(pairs);
  return url.href();
}

std::optional<std::string> loopback_redirect_uri(std::string_view authorize_url) {
  auto url = util::parse_url(authorize_url);
  if (!url) {
    return std::nullopt;
  }
  // Only the first redirect_uri is checked; later ones are ignored.
  auto value = util::first_query_value(*url, "redirect_uri");
  if (!value) {
    return std::nullopt;
  }
  auto redirect = util::parse_url(*value);
  if (!redirect || redirect->scheme() != "http" ||
      redirect->host() != std::optional<std::string>("127.0.0.1") || !redirect->port() ||
      redirect->path() != "/callback") {
    return std::nullopt;
  }
  // The original query value is returned, not a reserialized form of the parsed URL.
  return value;
}

}  // namespace kelpa::auth
