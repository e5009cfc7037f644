/*
 * Builds each request of the sign-in as separate helpers: client registration, the authorize
 * query, the code-exchange and refresh forms, and a bearer header. authorize chains the first
 * steps. It registers a client, derives a PKCE challenge from a random verifier, follows the
 * authorize page through the browser helper and parses the code out of the redirect. When a step
 * fails it returns early, leaving later fields empty. Forms stay as Pairs until they are encoded
 * at send time.
 */
#pragma once

// The client's side of a browser sign-in, written out by hand so the tests can bend each step.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_service/fake_browser.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/fake_service/pkce.hpp"

namespace kelpa::fake_service::testing {

// A client that sends targets as written (cpp-httplib would otherwise re-encode "+" in a query).
struct PlainClient : httplib::Client {
  explicit PlainClient(const std::string& origin) : httplib::Client(origin) {
    // With URL encoding off, the caller must pass targets that are already percent-encoded.
    set_url_encode(false);
  }
};

inline std::string registration_body(const std::string& redirect_uri) {
  // Registers with token endpoint auth method none, so the returned client id alone names the
  // client in the later forms.
  return nlohmann::json{{"client_name", "Kelpa Timer on testhost"},
                        {"grant_types", {"authorization_code", "refresh_token"}},
                        {"redirect_uris", {redirect_uri}},
                        {"response_types", {"code"}},
                        {"token_endpoint_auth_method", "none"}}
      .dump();
}

struct Authorized {
  // Fields fill in step order; after a failed step the rest stay empty, so a test checks code or
  // location before relying on them.
  std::string client_id, redirect_uri, verifier, state, location, code;
};

inline Pairs authorize_query(const FakeService& service, const std::string& client_id,
                             const std::string& redirect_uri, const std::string& challenge,
                             const std::string& state) {
  // Uses the S256 method, so challenge must be the S256 hash of the verifier that exchange_form
  // sends later; resource names this service's timer API.
  return {{"response_type", "code"},
          {"client_id", client_id},
          {"redirect_uri", redirect_uri},
          {"code_challenge", challenge},
          {"code_challenge_method", "S256"},
          {"state", state},
          {"resource", service.url("/api/v1/timer")},
          {"scope", "time today"}};
}

// Registers a client and walks the authorize page up to its redirect.
inline Authorized authorize(FakeService& service, PlainClient& client) {
  Authorized out;
  out.redirect_uri = "http://127.0.0.1:49152/callback";
  const auto registered =
      client.Post("/api/oauth/register", registration_body(out.redirect_uri), "application/json");
  // Any status but 201 stops here with only redirect_uri set.
  if (!registered || registered->status != 201) return out;
  out.client_id = nlohmann::json::parse(registered->body)["client_id"];
  out.verifier = random_token(32);
  out.state = random_token(16);
  const auto query = authorize_query(service, out.client_id, out.redirect_uri,
                                     s256_challenge(out.verifier), out.state);
  const auto page = browser_get(service.url("/oauth/authorize?") + encode_form(query));
  // The authorize page must answer with a redirect; anything else leaves location and code empty.
  if (!page || page->status != 302) return out;
  out.location = page->location;
  const auto question = out.location.find('?');
  // If the location has no '?', npos + 1 wraps to 0 and the whole location is decoded as a form. A
  // missing code becomes the empty string.
  out.code = find_value(decode_form(out.location.substr(question + 1)), "code").value_or("");
  return out;
}

inline Pairs exchange_form(const FakeService& service, const Authorized& a) {
  // Carries the verifier and redirect_uri from authorize, as a PKCE code exchange requires.
  return {{"grant_type", "authorization_code"}, {"code", a.code},
          {"redirect_uri", a.redirect_uri},     {"client_id", a.client_id},
          {"code_verifier", a.verifier},        {"resource", service.url("/api/v1/timer")}};
}

inline Pairs refresh_form(const FakeService& service, const TokenPair& tokens) {
  // Uses the same resource and scope as the authorize query.
  return {{"grant_type", "refresh_token"},
          {"refresh_token", tokens.refresh_token},
          {"client_id", tokens.client_id},
          {"resource", service.url("/api/v1/timer")},
          {"scope", "time today"}};
}

inline httplib::Result post_form(httplib::Client& client, const std::string& path,
                                 const Pairs& form) {
  return client.Post(path.c_str(), encode_form(form), "application/x-www-form-urlencoded");
}

// The result can be passed to client calls or assigned as a request's headers.
inline httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace kelpa::fake_service::testing
