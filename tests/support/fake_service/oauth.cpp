/*
 * Runs the OAuth side of the fake service: client registration, the authorize step with PKCE S256,
 * the code exchange, rotating refresh grants and revocation. All of this works over maps of
 * clients, codes, access tokens and refresh tokens guarded by one mutex_. Every token carries a
 * grant number, shared by the tokens from one code and all their rotations, so revoking a refresh
 * token or replaying a code ends the whole grant. Methods ending in _locked expect mutex_ to be
 * held by their caller, while the public ones take it themselves. RefreshGuard counts refresh
 * answers in progress and their peak.
 */
#include "support/fake_service/oauth.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <sstream>

#include "support/fake_service/pkce.hpp"

namespace kelpa::fake_service {

namespace {

using nlohmann::json;

// Builds the usual OAuth error body, {"error", "error_description"}, under the given HTTP status.
OAuthReply oauth_error(int status, std::string code, std::string description) {
  return {status, json{{"error", std::move(code)}, {"error_description", std::move(description)}}};
}

// Only content_type is lowercased, so `type` must be given in lowercase, and the match must end at
// the end of the string, a ";" or a space. "Application/JSON; charset=utf-8" matches
// "application/json", while "application/jsonp" does not.
bool starts_with_media_type(std::string_view content_type, std::string_view type) {
  if (content_type.size() < type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(content_type[i])) != type[i]) return false;
  }
  return content_type.size() == type.size() || content_type[type.size()] == ';' ||
         content_type[type.size()] == ' ';
}

// The redirect URI of a loopback client: http://127.0.0.1:{port}/callback.
bool is_loopback_callback(std::string_view uri) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  constexpr std::string_view suffix = "/callback";
  if (!uri.starts_with(prefix) || !uri.ends_with(suffix)) return false;
  const auto port = uri.substr(prefix.size(), uri.size() - prefix.size() - suffix.size());
  // At most five digits and no leading zero, which also rejects port 0 and keeps stoi within int
  // range. "65536" passes here and fails the bound below.
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return std::stoi(std::string(port)) <= 65535;
}

// A parameter sent twice is an invalid request (RFC 6749 section 3.1).
std::optional<std::string> repeated_name(const Pairs& pairs) {
  // The views point into `pairs`, which outlives the loop; the first name met a second time is
  // returned.
  std::set<std::string_view> seen;
  for (const auto& [name, value] : pairs) {
    if (!seen.insert(name).second) return name;
  }
  return std::nullopt;
}

// The scope granted: every word must be "time" or "today".
std::optional<std::string> valid_scope(std::string_view scope) {
  std::istringstream words{std::string(scope)};
  std::set<std::string> asked;
  // Words are split on whitespace, and any word other than "time" or "today" fails the whole
  // scope.
  for (std::string word; words >> word;) {
    if (word != "time" && word != "today") return std::nullopt;
    asked.insert(word);
  }
  if (asked.empty()) return std::nullopt;
  // The set sorts the words and drops repeats, so "today time today" is granted as "time today".
  // An empty or blank scope has already failed above.
  std::string joined;
  for (const auto& word : asked) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

bool scope_within(std::string_view asked, std::string_view granted) {
  std::istringstream have{std::string(granted)};
  std::set<std::string> allowed;
  for (std::string word; have >> word;) allowed.insert(word);
  std::istringstream want{std::string(asked)};
  // Every asked word must appear in the granted scope, so an empty request fits within any grant.
  for (std::string word; want >> word;) {
    if (!allowed.contains(word)) return false;
  }
  return true;
}

OAuthReply token_answer(const TokenPair& pair, const std::string& scope) {
  return {200, json{{"access_token", pair.access_token},
                    {"token_type", "Bearer"},
                    {"expires_in", pair.expires_in},
                    {"refresh_token", pair.refresh_token},
                    {"scope", scope}}};
}

std::optional<std::string> registered_redirect(const RegisteredClient& client) {
  // Clients created by issue_tokens have empty metadata, so they have no redirect here and cannot
  // pass authorize.
  const auto uris = client.metadata.find("redirect_uris");
  if (uris == client.metadata.end() || !uris->is_array() || uris->empty() ||
      !uris->front().is_string()) {
    return std::nullopt;
  }
  return uris->front().get<std::string>();
}

}  // namespace

OAuthServer::OAuthServer(std::string origin) : origin_(std::move(origin)) {}

OAuthReply OAuthServer::register_client(std::string_view content_type, std::string_view body) {
  // The checks run in a fixed order and the first failure answers. None of them touches shared
  // state, so the lock is taken only to store the client.
  if (!starts_with_media_type(content_type, "application/json")) {
    return oauth_error(400, "invalid_client_metadata",
                       "the registration must be sent as application/json");
  }
  const json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return oauth_error(400, "invalid_client_metadata", "the registration is not a JSON object");
  }
  // The body must equal the parsed object dumped compactly. A default nlohmann object keeps its
  // keys sorted, so any whitespace or any key order other than sorted is refused.
  if (parsed.dump(-1, ' ', false, json::error_handler_t::replace) != body) {
    return oauth_error(400, "invalid_client_metadata",
                       "the registration must be compact JSON with sorted keys");
  }
  const std::set<std::string> expected{"client_name", "grant_types", "redirect_uris",
                                       "response_types", "token_endpoint_auth_method"};
  std::set<std::string> keys;
  for (const auto& item : parsed.items()) keys.insert(item.key());
  if (keys != expected) {
    return oauth_error(400, "invalid_client_metadata",
                       "the registration must hold exactly the five members");
  }
  const auto& name = parsed["client_name"];
  if (!name.is_string() || name.get<std::string>().empty()) {
    return oauth_error(400, "invalid_client_metadata", "client_name must be a non-empty string");
  }
  // The array comparison is ordered, so ["refresh_token", "authorization_code"] is refused.
  if (parsed["grant_types"] != json::array({"authorization_code", "refresh_token"})) {
    return oauth_error(400, "invalid_client_metadata",
                       "grant_types must be authorization_code and refresh_token");
  }
  if (parsed["response_types"] != json::array({"code"})) {
    return oauth_error(400, "invalid_client_metadata", "response_types must be [\"code\"]");
  }
  if (parsed["token_endpoint_auth_method"] != "none") {
    return oauth_error(400, "invalid_client_metadata",
                       "a public client uses token_endpoint_auth_method none");
  }
  const auto& uris = parsed["redirect_uris"];
  if (!uris.is_array() || uris.size() != 1 || !uris[0].is_string() ||
      !is_loopback_callback(uris[0].get<std::string>())) {
    return oauth_error(400, "invalid_redirect_uri",
                       "redirect_uris must hold one http://127.0.0.1:{port}/callback");
  }

  std::lock_guard lock(mutex_);
  const std::string id = "client-" + random_token(12);
  // client_order_ keeps registration order for clients(). The answer echoes the metadata plus the
  // new id and the issue time in seconds since the epoch.
  clients_[id] = RegisteredClient{id, parsed};
  client_order_.push_back(id);
  json answer = parsed;
  answer["client_id"] = id;
  answer["client_id_issued_at"] = static_cast<std::int64_t>(std::time(nullptr));
  return {201, answer};
}

// With issue false a valid request is only checked and answered 200 without a redirect. With issue
// true it gets a code, or the scripted outcome error.
AuthorizeResult OAuthServer::authorize(const Pairs& query, bool issue) {
  std::lock_guard lock(mutex_);
  const auto client_id = find_value(query, "client_id");
  const auto client = client_id ? clients_.find(*client_id) : clients_.end();
  // Until the client and its first registered redirect URI match, errors are shown as a 400 page
  // and never redirected.
  if (client == clients_.end()) return {std::nullopt, 400, "This app isn't registered with Kelpa."};
  const auto redirect_uri = find_value(query, "redirect_uri");
  if (!redirect_uri || registered_redirect(client->second) != *redirect_uri) {
    return {std::nullopt, 400, "This app asked to come back to an address it didn't register."};
  }

  const auto state = find_value(query, "state");
  const auto redirect_with = [&](Pairs pairs) {
    // A scripted state or iss in outcome_ replaces what would otherwise be returned, and iss falls
    // back to this server's origin.
    const auto returned_state = outcome_.state ? outcome_.state : state;
    if (returned_state) pairs.emplace_back("state", *returned_state);
    if (outcome_.send_iss) pairs.emplace_back("iss", outcome_.iss.value_or(origin_));
    // The parameters are appended with "&" when the redirect URI already has a query.
    const char joiner = redirect_uri->find('?') == std::string::npos ? '?' : '&';
    return *redirect_uri + joiner + encode_form(pairs);
  };
  const auto refuse = [&](std::string code, std::string description) {
    return AuthorizeResult{redirect_with({{"error", code}, {"error_description", description}}),
                           302, description};
  };

  // From here on, each refusal redirects back with error and error_description, in this order of
  // checks, and also carries the description as the page message.
  if (const auto name = repeated_name(query))
    return refuse("invalid_request", *name + " was sent twice");
  // A missing response_type is an empty optional, which never equals "code"; the same holds for
  // the comparisons below.
  if (find_value(query, "response_type") != "code") {
    return refuse("unsupported_response_type", "response_type must be code");
  }
  const auto challenge = find_value(query, "code_challenge");
  // 43 base64url characters is the length of an unpadded SHA-256 digest.
  if (!challenge || challenge->size() != 43 || !is_base64url(*challenge)) {
    return refuse("invalid_request", "code_challenge must be 43 base64url characters");
  }
  if (find_value(query, "code_challenge_method") != "S256") {
    return refuse("invalid_request", "code_challenge_method must be S256");
  }
  if (!state || state->empty()) return refuse("invalid_request", "state is missing");
  const auto scope = valid_scope(find_value(query, "scope").value_or(""));
  if (!scope) return refuse("invalid_scope", "scope must be time and today");
  if (find_value(query, "resource") != resource()) {
    return refuse("invalid_target", "resource must be " + resource());
  }
  if (!issue) return {std::nullopt, 200, {}};
  // A scripted error is given only after the request itself has passed every check.
  if (outcome_.error) return refuse(*outcome_.error, "The sign-in was not allowed.");

  const std::string code = random_token(24);
  // The code starts unused and without a grant, and exchange_code_locked fills in both.
  codes_[code] =
      Code{*client_id, *redirect_uri, *challenge, resource(), *scope, false, std::nullopt};
  return {redirect_with({{"code", code}}), 302, {}};
}

// The content type and duplicate parameters are checked before locking, and grant_type then picks
// the path. A missing grant_type is tested after the two comparisons, both of which an empty
// optional fails.
OAuthReply OAuthServer::token(std::string_view content_type, std::string_view body) {
  if (!starts_with_media_type(content_type, "application/x-www-form-urlencoded")) {
    return oauth_error(400, "invalid_request", "the token request must be a form");
  }
  const Pairs form = decode_form(body);
  if (const auto name = repeated_name(form))
    return oauth_error(400, "invalid_request", *name + " was sent twice");
  std::lock_guard lock(mutex_);
  const auto grant_type = find_value(form, "grant_type");
  if (grant_type == "authorization_code") return exchange_code_locked(form);
  if (grant_type == "refresh_token") return refresh_locked(form);
  if (!grant_type) return oauth_error(400, "invalid_request", "grant_type is missing");
  return oauth_error(400, "unsupported_grant_type",
                     "grant_type " + *grant_type + " is not supported");
}

std::expected<std::string, OAuthReply> OAuthServer::client_of_locked(const Pairs& form) const {
  const auto client_id = find_value(form, "client_id");
  // A missing client_id is a 400 invalid_request, and an unknown one is a 401 invalid_client.
  if (!client_id)
    return std::unexpected(oauth_error(400, "invalid_request", "client_id is missing"));
  if (!clients_.contains(*client_id)) {
    return std::unexpected(oauth_error(401, "invalid_client", "unknown client"));
  }
  return *client_id;
}

OAuthReply OAuthServer::exchange_code_locked(const Pairs& form) {
  const auto client_id = client_of_locked(form);
  if (!client_id) return client_id.error();
  const auto code_text = find_value(form, "code");
  if (!code_text) return oauth_error(400, "invalid_request", "code is missing");
  const auto found = codes_.find(*code_text);
  if (found == codes_.end()) return oauth_error(400, "invalid_grant", "unknown authorization code");
  // A reference into codes_, so marking it used below changes the stored entry.
  Code& code = found->second;
  if (code.used) {
    // A replayed code also ends what the first exchange handed out (RFC 6749 section 4.1.2).
    if (code.grant) revoke_grant_locked(*code.grant);
    return oauth_error(400, "invalid_grant", "the authorization code was already used");
  }
  // The code is spent before the remaining checks, so an exchange that fails on the client,
  // redirect_uri or verifier still uses it up. A retry then gets "already used", and only a replay
  // after a successful exchange revokes a grant.
  code.used = true;
  if (code.client_id != *client_id)
    return oauth_error(400, "invalid_grant", "the code belongs to another client");
  // redirect_uri is required here, because a missing one never equals the stored URI.
  if (find_value(form, "redirect_uri") != code.redirect_uri) {
    return oauth_error(400, "invalid_grant", "redirect_uri differs from the authorize request");
  }
  const auto verifier = find_value(form, "code_verifier");
  if (!verifier) return oauth_error(400, "invalid_request", "code_verifier is missing");
  // The verifier must be well formed, and its S256 challenge must equal the one stored at
  // authorize.
  if (!is_valid_verifier(*verifier) || s256_challenge(*verifier) != code.challenge) {
    return oauth_error(400, "invalid_grant", "code_verifier does not match the code challenge");
  }
  // resource is optional on the exchange; only a differing value fails.
  if (const auto asked = find_value(form, "resource"); asked && *asked != code.resource) {
    return oauth_error(400, "invalid_target", "resource differs from the authorize request");
  }
  // Each successful exchange opens a new grant number. It is remembered on the code so a replay
  // can revoke it, and later refreshes keep it.
  const std::uint64_t grant = next_grant_++;
  code.grant = grant;
  // These tokens get lifetime_ from set_token_lifetime, not the expires_in argument of
  // issue_tokens.
  return token_answer(issue_locked(*client_id, grant, lifetime_, code.scope), code.scope);
}

OAuthReply OAuthServer::refresh_locked(const Pairs& form) {
  const auto client_id = client_of_locked(form);
  if (!client_id) return client_id.error();
  const auto token = find_value(form, "refresh_token");
  if (!token) return oauth_error(400, "invalid_request", "refresh_token is missing");
  const auto found = refresh_.find(*token);
  // An unknown token and a rotated or revoked one fail alike.
  if (found == refresh_.end() || found->second.revoked) {
    return oauth_error(400, "invalid_grant", "the refresh token is not valid");
  }
  Refresh& old = found->second;
  if (old.client_id != *client_id)
    return oauth_error(400, "invalid_grant", "the refresh token belongs to another client");
  // A narrower scope may be asked for, but the answer and the new refresh token keep the old scope
  // in full.
  if (const auto asked = find_value(form, "scope"); asked && !scope_within(*asked, old.scope)) {
    return oauth_error(400, "invalid_scope", "the scope asked for was not granted");
  }
  if (const auto asked = find_value(form, "resource"); asked && *asked != resource()) {
    return oauth_error(400, "invalid_target", "resource must be " + resource());
  }
  old.revoked = true;  // rotation: the old refresh token never works again
  // Failures above leave the old token usable. Only the old refresh token is revoked: earlier
  // access tokens stay valid until they expire, and the new pair shares the grant.
  const std::string scope = old.scope;
  return token_answer(issue_locked(*client_id, old.grant, lifetime_, scope), scope);
}

void OAuthServer::revoke(const Pairs& form) {
  std::lock_guard lock(mutex_);
  // Every revoke form is logged, even one that revokes nothing.
  revocations_.push_back(form);
  const auto token = find_value(form, "token");
  if (!token) return;
  const auto client_id = find_value(form, "client_id");
  // A refresh token ends its whole grant, while an access token ends only itself. Either needs the
  // form's client_id to match, and a missing client_id matches nothing.
  if (const auto r = refresh_.find(*token);
      r != refresh_.end() && client_id == r->second.client_id) {
    revoke_grant_locked(r->second.grant);
  } else if (const auto a = access_.find(*token);
             a != access_.end() && client_id == a->second.client_id) {
    a->second.revoked = true;
  }
}

bool OAuthServer::access_token_valid(std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto found = access_.find(token);
  // Both the revoked flag and the expiry count. expires_at is compared strictly, so an expires_in
  // of 0 is already invalid by the next check.
  return found != access_.end() && !found->second.revoked &&
         Clock::now() < found->second.expires_at;
}

bool OAuthServer::refresh_token_valid(std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto found = refresh_.find(token);
  // Refresh tokens carry no expiry; only rotation or revocation ends them.
  return found != refresh_.end() && !found->second.revoked;
}

TokenPair OAuthServer::issue_tokens(std::int64_t expires_in, std::string client_id) {
  std::lock_guard lock(mutex_);
  // An empty client_id gets a fresh one. An unknown id is registered with empty metadata, which
  // can use and refresh tokens but cannot authorize. Each call starts its own grant with the scope
  // "time today".
  if (client_id.empty()) client_id = "client-" + random_token(12);
  if (!clients_.contains(client_id)) {
    clients_[client_id] = RegisteredClient{client_id, json::object()};
    client_order_.push_back(client_id);
  }
  return issue_locked(client_id, next_grant_++, expires_in, "time today");
}

TokenPair OAuthServer::issue_locked(const std::string& client_id, std::uint64_t grant,
                                    std::int64_t expires_in, const std::string& scope) {
  // The pair echoes expires_in, and the access token's expiry is counted from now.
  TokenPair pair{client_id, "at-" + random_token(24), "rt-" + random_token(24), expires_in};
  access_[pair.access_token] =
      Access{client_id, grant, Clock::now() + std::chrono::seconds(expires_in), false};
  refresh_[pair.refresh_token] = Refresh{client_id, scope, grant, false};
  return pair;
}

void OAuthServer::revoke_grant_locked(std::uint64_t grant) {
  // A linear scan of both maps revokes every token of the grant, whether it came from the exchange
  // or from any rotation.
  for (auto& [token, access] : access_) {
    if (access.grant == grant) access.revoked = true;
  }
  for (auto& [token, refresh] : refresh_) {
    if (refresh.grant == grant) refresh.revoked = true;
  }
}

void OAuthServer::set_token_lifetime(std::int64_t expires_in) {
  std::lock_guard lock(mutex_);
  lifetime_ = expires_in;
}

void OAuthServer::set_authorize_outcome(AuthorizeOutcome outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

void OAuthServer::expire_access_tokens() {
  std::lock_guard lock(mutex_);
  // Expiries that are already earlier stay as they are, and tokens issued after this call get
  // their normal lifetime.
  const auto past = Clock::now() - std::chrono::seconds(1);
  for (auto& [token, access] : access_) access.expires_at = std::min(access.expires_at, past);
}

// Unlike revoke(), this checks no client and does not cascade to the grant; a token found in
// either map is revoked alone.
void OAuthServer::revoke_token(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (const auto a = access_.find(token); a != access_.end()) a->second.revoked = true;
  if (const auto r = refresh_.find(token); r != refresh_.end()) r->second.revoked = true;
}

std::vector<RegisteredClient> OAuthServer::clients() const {
  std::lock_guard lock(mutex_);
  std::vector<RegisteredClient> out;
  // at() finds every id, because each id enters client_order_ together with its clients_ entry.
  for (const auto& id : client_order_) out.push_back(clients_.at(id));
  return out;
}

std::vector<Pairs> OAuthServer::revocations() const {
  std::lock_guard lock(mutex_);
  return revocations_;
}

OAuthServer::RefreshGuard::RefreshGuard(OAuthServer& server) : server_(server) {
  std::lock_guard lock(server_.mutex_);
  // The count is raised before the maximum is taken, so the first guard records 1 and two
  // overlapping guards record 2. refreshes_ counts every guard ever made.
  server_.max_in_flight_ = std::max(server_.max_in_flight_, ++server_.in_flight_);
  ++server_.refreshes_;
}

OAuthServer::RefreshGuard::~RefreshGuard() {
  std::lock_guard lock(server_.mutex_);
  // Only in_flight_ falls; the peak and the total stay for the accessors.
  --server_.in_flight_;
}

std::size_t OAuthServer::refreshes_in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t OAuthServer::max_refreshes_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

std::size_t OAuthServer::refresh_count() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

}  // namespace kelpa::fake_service
