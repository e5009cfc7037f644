/*
 * Exercises the fake service's OAuth endpoints over HTTP through the sign-in step helpers: dynamic
 * registration, the authorize redirect, code exchange with PKCE, refresh-token rotation,
 * revocation, and the hooks that script outcomes or change token state. The fixture starts one
 * FakeService per test, with a plain client on its origin. Most tests loop over a table of cases,
 * each with a name that is streamed into every failed expectation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/eventually.hpp"
#include "support/fake_service/tests/sign_in_steps.hpp"

namespace kelpa::fake_service {
namespace {

using nlohmann::json;
using namespace testing;

class OAuthTest : public ::testing::Test {
 protected:
  // A port of 0 means the service did not start; error() tells why.
  void SetUp() override { ASSERT_NE(service.port(), 0) << service.error(); }

  // Parsing with exceptions off yields a discarded value on bad JSON, so a wrong body fails the
  // comparison instead of throwing; the result itself is dereferenced, so it must have arrived.
  json body_of(const httplib::Result& result) { return json::parse(result->body, nullptr, false); }

  FakeService service;
  PlainClient client{service.origin()};
};

TEST_F(OAuthTest, BrowserSignInGivesTokensThatOpenTheTimerApi) {
  const Authorized a = authorize(service, client);
  ASSERT_FALSE(a.code.empty()) << a.location;
  ASSERT_TRUE(a.location.starts_with(a.redirect_uri + "?"));
  const Pairs returned = decode_form(a.location.substr(a.redirect_uri.size() + 1));
  EXPECT_EQ(find_value(returned, "state"), a.state);
  // By default the authorize outcome sends iss, set to the service's own origin.
  EXPECT_EQ(find_value(returned, "iss"), service.origin());

  const auto exchanged = post_form(client, "/api/oauth/token", exchange_form(service, a));
  ASSERT_TRUE(exchanged);
  ASSERT_EQ(exchanged->status, 200) << exchanged->body;
  EXPECT_EQ(exchanged->get_header_value("Cache-Control"), "no-store");
  const json tokens = body_of(exchanged);
  ASSERT_TRUE(tokens["access_token"].is_string());
  ASSERT_TRUE(tokens["refresh_token"].is_string());
  // 3600 is the service's default token lifetime; the next line also requires an integer, not a
  // float that merely compares equal.
  EXPECT_EQ(tokens["expires_in"], 3600);
  EXPECT_TRUE(tokens["expires_in"].is_number_integer());
  EXPECT_EQ(tokens["token_type"], "Bearer");

  const auto view = client.Get("/api/v1/timer", bearer(tokens["access_token"]));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_TRUE(body_of(view)["timer"]["asOf"].is_string());

  const auto anonymous = client.Get("/api/v1/timer");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(anonymous->get_header_value("WWW-Authenticate"), "Bearer error=\"invalid_token\"");

  const auto clients = service.registered_clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].client_id, a.client_id);
  // The registration is kept with its metadata exactly as sent.
  EXPECT_EQ(clients[0].metadata["client_name"], "Kelpa Timer on testhost");
}

TEST_F(OAuthTest, CodeExchangeChecksVerifierRedirectClientAndResource) {
  const auto other =
      client.Post("/api/oauth/register", registration_body("http://127.0.0.1:50000/callback"),
                  "application/json");
  ASSERT_TRUE(other && other->status == 201);
  const std::string other_client = body_of(other)["client_id"];

  using Bend = std::function<void(Pairs&, const Authorized&)>;
  // set rewrites every pair that has the key; if the form has no such pair, the case changes
  // nothing.
  const auto set = [](const char* key,
                      std::function<std::string(const Authorized&)> value) -> Bend {
    return [key, value](Pairs& form, const Authorized& a) {
      for (auto& pair : form) {
        if (pair.first == key) pair.second = value(a);
      }
    };
  };
  const auto fixed = [](std::string value) { return [value](const Authorized&) { return value; }; };
  // Drops the verifier entirely, which makes the request malformed rather than the grant wrong.
  const Bend no_verifier = [](Pairs& form, const Authorized&) {
    std::erase_if(form, [](const auto& pair) { return pair.first == "code_verifier"; });
  };
  struct Case {
    const char* name;
    Bend bend;
    int status;
    const char* error;
  };
  // A verifier that is present but wrong, even one too short to be valid, gives invalid_grant,
  // while no verifier at all gives invalid_request. An unknown client is 401 invalid_client, but a
  // real other client's id is 400 invalid_grant. The challenge is itself valid verifier text, yet
  // hashing it does not give back the challenge.
  const Case cases[] = {
      {"another verifier", set("code_verifier", fixed(random_token(32))), 400, "invalid_grant"},
      {"the challenge as verifier",
       set("code_verifier", [](const Authorized& a) { return s256_challenge(a.verifier); }), 400,
       "invalid_grant"},
      {"verifier too short", set("code_verifier", fixed("abc")), 400, "invalid_grant"},
      {"no verifier", no_verifier, 400, "invalid_request"},
      {"another redirect", set("redirect_uri", fixed("http://127.0.0.1:49153/callback")), 400,
       "invalid_grant"},
      {"another client's code", set("client_id", fixed(other_client)), 400, "invalid_grant"},
      {"unknown client", set("client_id", fixed("nobody")), 401, "invalid_client"},
      {"another resource", set("resource", fixed("https://elsewhere.example/api/v1/timer")), 400,
       "invalid_target"},
      {"unknown code", set("code", fixed("not-a-code")), 400, "invalid_grant"},
  };
  for (const Case& c : cases) {
    // Each case authorizes afresh, so every bent exchange uses an unused code of its own.
    const Authorized a = authorize(service, client);
    ASSERT_FALSE(a.code.empty());
    Pairs form = exchange_form(service, a);
    c.bend(form, a);
    const auto answer = post_form(client, "/api/oauth/token", form);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(body_of(answer)["error"], c.error) << c.name;
    EXPECT_TRUE(body_of(answer)["error_description"].is_string()) << c.name;
  }
}

TEST_F(OAuthTest, CodeWorksOnceAndItsReplayEndsWhatItGave) {
  const Authorized a = authorize(service, client);
  const auto first = post_form(client, "/api/oauth/token", exchange_form(service, a));
  ASSERT_TRUE(first && first->status == 200);
  const std::string access = body_of(first)["access_token"];
  ASSERT_TRUE(service.access_token_valid(access));

  const auto second = post_form(client, "/api/oauth/token", exchange_form(service, a));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 400);
  EXPECT_EQ(body_of(second)["error"], "invalid_grant");
  // Replaying the code revokes the grant it started, so both tokens from the first exchange are
  // now invalid.
  EXPECT_FALSE(service.access_token_valid(access));
  EXPECT_FALSE(service.refresh_token_valid(body_of(first)["refresh_token"].get<std::string>()));
}

TEST_F(OAuthTest, RegistrationTakesOnlyTheExactBody) {
  const std::string redirect = "http://127.0.0.1:41000/callback";
  json exact = json::parse(registration_body(redirect));
  // with copies the exact body and replaces a single member, leaving the rest as registration_body
  // wrote it.
  const auto with = [&](const char* key, json value) {
    json copy = exact;
    copy[key] = std::move(value);
    return copy.dump();
  };
  json extra = exact;
  extra["scope"] = "time today";
  json missing = exact;
  missing.erase("token_endpoint_auth_method");
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
    const char* error;
  };
  // The body is matched byte for byte: the same JSON pretty printed, swapped grant types, and an
  // added or missing member all fail, as does any content type other than application/json.
  // Redirect problems get their own error, invalid_redirect_uri.
  const Case cases[] = {
      {"exact", exact.dump(), "application/json", 201, nullptr},
      {"pretty printed", exact.dump(2), "application/json", 400, "invalid_client_metadata"},
      {"extra member", extra.dump(), "application/json", 400, "invalid_client_metadata"},
      {"missing member", missing.dump(), "application/json", 400, "invalid_client_metadata"},
      {"grant types swapped", with("grant_types", {"refresh_token", "authorization_code"}),
       "application/json", 400, "invalid_client_metadata"},
      {"confidential client", with("token_endpoint_auth_method", "client_secret_basic"),
       "application/json", 400, "invalid_client_metadata"},
      {"empty name", with("client_name", ""), "application/json", 400, "invalid_client_metadata"},
      {"localhost redirect", with("redirect_uris", {"http://localhost:41000/callback"}),
       "application/json", 400, "invalid_redirect_uri"},
      {"two redirects", with("redirect_uris", {redirect, redirect}), "application/json", 400,
       "invalid_redirect_uri"},
      {"not JSON", exact.dump(), "text/plain", 400, "invalid_client_metadata"},
  };
  for (const Case& c : cases) {
    const auto answer = client.Post("/api/oauth/register", c.body, c.content_type);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
    if (c.error) {
      EXPECT_EQ(body_of(answer)["error"], c.error) << c.name;
    } else {
      EXPECT_TRUE(body_of(answer)["client_id"].is_string()) << c.name;
    }
  }
  // Only the "exact" case registers; rejected bodies leave no client behind.
  EXPECT_EQ(service.registered_clients().size(), 1u);
}

TEST_F(OAuthTest, AuthorizeChecksItsRequest) {
  const std::string redirect = "http://127.0.0.1:42000/callback";
  const auto registered =
      client.Post("/api/oauth/register", registration_body(redirect), "application/json");
  ASSERT_TRUE(registered && registered->status == 201);
  const std::string client_id = body_of(registered)["client_id"];
  const std::string challenge = s256_challenge(random_token(32));

  struct Case {
    const char* name;
    const char* key;
    const char* value;  // nullptr: leave the parameter out
    int status;
    const char* error;  // the error of the redirect; nullptr for a page that must not redirect
  };
  // An unknown client or an unregistered redirect URI gets a 400 page with no Location, because
  // the request names no registered target to send the error to. Every other fault redirects to
  // the registered URI with an error.
  const Case cases[] = {
      {"unknown client", "client_id", "nobody", 400, nullptr},
      {"unregistered redirect", "redirect_uri", "http://127.0.0.1:42001/callback", 400, nullptr},
      {"token flow", "response_type", "token", 302, "unsupported_response_type"},
      {"plain method", "code_challenge_method", "plain", 302, "invalid_request"},
      {"no challenge", "code_challenge", nullptr, 302, "invalid_request"},
      {"short challenge", "code_challenge", "abc", 302, "invalid_request"},
      {"other scope", "scope", "admin", 302, "invalid_scope"},
      {"other resource", "resource", "https://elsewhere.example/api/v1/timer", 302,
       "invalid_target"},
      {"no state", "state", nullptr, 302, "invalid_request"},
  };
  for (const Case& c : cases) {
    Pairs query = authorize_query(service, client_id, redirect, challenge, "st4te");
    // Changes or removes the first parameter that has the case's key; the break right after erase
    // is needed, since the iterator is no longer valid.
    for (auto it = query.begin(); it != query.end(); ++it) {
      if (it->first != c.key) continue;
      if (c.value) {
        it->second = c.value;
      } else {
        query.erase(it);
      }
      break;
    }
    const auto answer = browser_get(service.url("/oauth/authorize?") + encode_form(query));
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    // When no error is expected, the answer is the 400 page, which must carry no Location.
    if (!c.error) {
      EXPECT_EQ(answer->location, "") << c.name;
      continue;
    }
    const std::string& location = answer->location;
    ASSERT_TRUE(location.starts_with(redirect + "?")) << c.name << ": " << location;
    const Pairs returned = decode_form(location.substr(redirect.size() + 1));
    EXPECT_EQ(find_value(returned, "error"), c.error) << c.name;
    EXPECT_FALSE(find_value(returned, "code")) << c.name;
    // With state removed there is nothing to echo, so only the other cases check it.
    if (std::string_view(c.key) != "state") {
      EXPECT_EQ(find_value(returned, "state"), "st4te") << c.name;
    }
  }
}

TEST_F(OAuthTest, AuthorizeOutcomeCanBeScripted) {
  struct Case {
    const char* name;
    AuthorizeOutcome outcome;
    std::optional<std::string> error, state, iss;
    bool code;
  };
  // Each outcome changes one thing: error replaces the code while keeping state and iss, send_iss
  // false drops iss, and iss or state replace the values that would be sent.
  const Case cases[] = {
      {"refused",
       {"access_denied", true, std::nullopt, std::nullopt},
       "access_denied",
       "s",
       service.origin(),
       false},
      {"no issuer",
       {std::nullopt, false, std::nullopt, std::nullopt},
       std::nullopt,
       "s",
       std::nullopt,
       true},
      {"other issuer",
       {std::nullopt, true, "https://evil.example", std::nullopt},
       std::nullopt,
       "s",
       "https://evil.example",
       true},
      {"other state",
       {std::nullopt, true, std::nullopt, "forged"},
       std::nullopt,
       "forged",
       service.origin(),
       true},
  };
  const std::string redirect = "http://127.0.0.1:43000/callback";
  const auto registered =
      client.Post("/api/oauth/register", registration_body(redirect), "application/json");
  const std::string client_id = body_of(registered)["client_id"];
  for (const Case& c : cases) {
    // A scripted outcome stays in force for later authorize requests, so each case sets its own
    // before asking.
    service.set_authorize_outcome(c.outcome);
    const auto answer =
        browser_get(service.url("/oauth/authorize?") +
                    encode_form(authorize_query(service, client_id, redirect,
                                                s256_challenge(random_token(32)), "s")));
    ASSERT_TRUE(answer && answer->status == 302) << c.name;
    const Pairs returned = decode_form(answer->location.substr(redirect.size() + 1));
    EXPECT_EQ(find_value(returned, "error"), c.error) << c.name;
    EXPECT_EQ(find_value(returned, "state"), c.state) << c.name;
    EXPECT_EQ(find_value(returned, "iss"), c.iss) << c.name;
    EXPECT_EQ(find_value(returned, "code").has_value(), c.code) << c.name;
  }
}

TEST_F(OAuthTest, RefreshRotatesTheRefreshToken) {
  // The tokens come straight from the service's issue_tokens hook, with no browser sign-in.
  const TokenPair first = service.issue_tokens();
  const auto rotated = post_form(client, "/api/oauth/token", refresh_form(service, first));
  ASSERT_TRUE(rotated && rotated->status == 200) << (rotated ? rotated->body : "");
  const json second = body_of(rotated);
  EXPECT_NE(second["refresh_token"], first.refresh_token);
  EXPECT_NE(second["access_token"], first.access_token);

  // The first refresh token was rotated away, so presenting it again gives invalid_grant.
  const auto replayed = post_form(client, "/api/oauth/token", refresh_form(service, first));
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->status, 400);
  EXPECT_EQ(body_of(replayed)["error"], "invalid_grant");

  TokenPair next{first.client_id, second["access_token"], second["refresh_token"], 0};
  Pairs wider = refresh_form(service, next);
  // Overwrites the last pair of the refresh form, used here as the scope, with a scope wider than
  // the grant's.
  wider.back().second = "time today admin";
  const auto widened = post_form(client, "/api/oauth/token", wider);
  ASSERT_TRUE(widened);
  EXPECT_EQ(body_of(widened)["error"], "invalid_scope");

  // The refused widening did not use up the second refresh token, which still refreshes.
  const auto again = post_form(client, "/api/oauth/token", refresh_form(service, next));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  // Four refresh_token grants reached the endpoint: the first, the replay, the widening and this
  // one; the count includes the two that were refused.
  EXPECT_EQ(service.refresh_count(), 4u);
}

TEST_F(OAuthTest, RefreshesInFlightAreCounted) {
  constexpr int count = 3;
  std::vector<TokenPair> pairs;
  for (int i = 0; i < count; ++i) {
    pairs.push_back(service.issue_tokens());
    // A hanging reply is queued for each token request, so all three refreshes are held open at
    // the same time.
    service.enqueue("POST", "/api/oauth/token", Reply::hanging());
  }
  std::vector<int> statuses(count, 0);
  std::vector<std::thread> refreshers;
  for (int i = 0; i < count; ++i) {
    refreshers.emplace_back([&, i] {
      PlainClient own(service.origin());
      const auto answer = post_form(own, "/api/oauth/token", refresh_form(service, pairs[i]));
      statuses[i] = answer ? answer->status : -1;
    });
  }
  // Waits up to 10 seconds until every request is held; a peak of three in flight then shows the
  // guard counted them together.
  kelpa::testing::eventually([&] { return service.hung_count() >= count; }, 10s);
  EXPECT_EQ(service.hung_count(), static_cast<std::size_t>(count));
  EXPECT_EQ(service.max_refreshes_in_flight(), static_cast<std::size_t>(count));
  // Releasing the held replies lets each thread finish; each thread writes only its own slot of
  // statuses.
  service.release_hung();
  for (auto& thread : refreshers) thread.join();
  EXPECT_EQ(statuses, std::vector<int>(count, 200));
}

TEST_F(OAuthTest, ExpiredRevokedAndShortLivedTokens) {
  const TokenPair pair = service.issue_tokens();
  const auto status = [&](const std::string& token) {
    const auto answer = client.Get("/api/v1/timer", bearer(token));
    return answer ? answer->status : -1;
  };
  EXPECT_EQ(status(pair.access_token), 200);
  service.expire_access_tokens();
  EXPECT_EQ(status(pair.access_token), 401);

  const TokenPair revoked = service.issue_tokens();
  service.revoke_token(revoked.access_token);
  EXPECT_EQ(status(revoked.access_token), 401);

  const TokenPair signed_out = service.issue_tokens();
  // Revoking the refresh token through the endpoint also ends the access token issued with it, and
  // the form is recorded in revocations exactly as posted.
  const auto revoke =
      post_form(client, "/api/oauth/revoke",
                {{"token", signed_out.refresh_token}, {"client_id", signed_out.client_id}});
  ASSERT_TRUE(revoke);
  EXPECT_EQ(revoke->status, 200);
  EXPECT_FALSE(service.refresh_token_valid(signed_out.refresh_token));
  EXPECT_EQ(status(signed_out.access_token), 401);
  ASSERT_EQ(service.revocations().size(), 1u);
  EXPECT_EQ(service.revocations()[0],
            (Pairs{{"token", signed_out.refresh_token}, {"client_id", signed_out.client_id}}));

  // The new lifetime applies to tokens issued afterwards, here through a full sign-in and code
  // exchange.
  service.set_token_lifetime(30);
  const Authorized a = authorize(service, client);
  const auto exchanged = post_form(client, "/api/oauth/token", exchange_form(service, a));
  ASSERT_TRUE(exchanged);
  EXPECT_EQ(body_of(exchanged)["expires_in"], 30);
}

}  // namespace
}  // namespace kelpa::fake_service
