#pragma once
// The fake service's OAuth side: client registration, the authorize step, tokens and
// revocation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_service/form.hpp"

namespace kelpa::fake_service {

// A JSON answer of an OAuth endpoint; errors carry {"error", "error_description"} (RFC 6749
// section 5.2).
struct OAuthReply {
  int status = 200;
  nlohmann::json body;
};

struct RegisteredClient {
  std::string client_id;
  nlohmann::json metadata;  // the registration body as sent
};

struct TokenPair {
  std::string client_id;
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

// What the authorize endpoint does once the request checks out.
struct AuthorizeOutcome {
  std::optional<std::string>
      error;             // e.g. "access_denied": redirect with this error instead of a code
  bool send_iss = true;  // add "iss" (RFC 9207) to the redirect
  std::optional<std::string> iss;    // send this issuer instead of the service's origin
  std::optional<std::string> state;  // send this state instead of the one asked with
};

// Either a redirect to the client or a page that must not redirect (unknown client or redirect
// URI).
struct AuthorizeResult {
  std::optional<std::string> location;
  int status = 302;
  std::string problem;  // what was wrong, for the error page or the error_description
};

// Dynamic registration, authorization codes with PKCE, rotating refresh tokens and revocation, as
// the real service does them. Thread-safe.
class OAuthServer {
 public:
  explicit OAuthServer(std::string origin);

  std::string resource() const { return origin_ + "/api/v1/timer"; }

  OAuthReply register_client(std::string_view content_type, std::string_view body);
  // Checks the authorize request; with `issue` false only the checks run (the demo page asks
  // first).
  AuthorizeResult authorize(const Pairs& query, bool issue);
  OAuthReply token(std::string_view content_type, std::string_view body);
  void revoke(const Pairs& form);

  bool access_token_valid(std::string_view token) const;
  bool refresh_token_valid(std::string_view token) const;

  TokenPair issue_tokens(std::int64_t expires_in, std::string client_id);
  void set_token_lifetime(std::int64_t expires_in);
  void set_authorize_outcome(AuthorizeOutcome outcome);
  void expire_access_tokens();
  void revoke_token(std::string_view token);  // an access or a refresh token
  std::vector<RegisteredClient> clients() const;
  std::vector<Pairs> revocations() const;

  // Counts refreshes in flight; the guard lives while the token endpoint answers one.
  class RefreshGuard {
   public:
    explicit RefreshGuard(OAuthServer& server);
    ~RefreshGuard();
    RefreshGuard(const RefreshGuard&) = delete;
    RefreshGuard& operator=(const RefreshGuard&) = delete;

   private:
    OAuthServer& server_;
  };
  std::size_t refreshes_in_flight() const;
  std::size_t max_refreshes_in_flight() const;
  std::size_t refresh_count() const;  // refresh_token grants received, scripted answers included

 private:
  using Clock = std::chrono::steady_clock;
  struct Code {
    std::string client_id, redirect_uri, challenge, resource, scope;
    bool used = false;
    std::optional<std::uint64_t> grant;
  };
  struct Access {
    std::string client_id;
    std::uint64_t grant = 0;
    Clock::time_point expires_at;
    bool revoked = false;
  };
  struct Refresh {
    std::string client_id, scope;
    std::uint64_t grant = 0;
    bool revoked = false;
  };

  TokenPair issue_locked(const std::string& client_id, std::uint64_t grant, std::int64_t expires_in,
                         const std::string& scope);
  void revoke_grant_locked(std::uint64_t grant);
  // The public client a token request names, or the error to answer.
  std::expected<std::string, OAuthReply> client_of_locked(const Pairs& form) const;
  OAuthReply exchange_code_locked(const Pairs& form);
  OAuthReply refresh_locked(const Pairs& form);

  const std::string origin_;
  mutable std::mutex mutex_;
  std::map<std::string, RegisteredClient, std::less<>> clients_;
  std::vector<std::string> client_order_;
  std::map<std::string, Code, std::less<>> codes_;
  std::map<std::string, Access, std::less<>> access_;
  std::map<std::string, Refresh, std::less<>> refresh_;
  std::vector<Pairs> revocations_;
  AuthorizeOutcome outcome_;
  std::int64_t lifetime_ = 3600;
  std::uint64_t next_grant_ = 1;
  std::size_t in_flight_ = 0, max_in_flight_ = 0, refreshes_ = 0;
};

}  // namespace kelpa::fake_service
