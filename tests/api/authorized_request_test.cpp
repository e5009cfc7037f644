/*
 * Checks authorized_request against a fake service. The tests cover refreshing ahead of expiry,
 * one refresh and resend after a 401, how refusals map to errors, tokens with control characters,
 * time limits, concurrent requests sharing one refresh, and giving up a request. The fixture
 * builds a new ServiceClient on each client() call, logs every session it persists, and fixes its
 * clock at kNow.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "api/service_client.hpp"
#include "api/tokens.hpp"
#include "support/eventually.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/time_scale.hpp"

namespace kelpa::api {
namespace {

using fake_service::FakeService;
using fake_service::Reply;
using namespace std::chrono_literals;

// The client's clock always answers this value in milliseconds, so a session expires at kNow plus
// its expires_in_ms.
constexpr std::int64_t kNow = 1'700'000'000'000;

class AuthorizedRequest : public ::testing::Test {
 protected:
  // A sign-in the fake service knows, with our own idea of when its access token expires.
  Session signed_in(std::int64_t expires_in_ms) {
    // The service issues tokens valid for 3600 s, but the Session's expiry comes from the
    // argument. This lets a test decide whether the client thinks a refresh is due.
    const auto tokens = service.issue_tokens(3600);
    return Session{service.origin(), tokens.client_id, tokens.access_token, tokens.refresh_token,
                   kNow + expires_in_ms};
  }

  ServiceClient& client(std::optional<Session> session,
                        std::chrono::milliseconds limit = HttpClient::kDefaultTimeLimit) {
    auto http = HttpClient::create(service_user_agent("0.4.0"), limit);
    // This is EXPECT rather than ASSERT because the function returns a reference, and ASSERT needs
    // a void function.
    EXPECT_TRUE(http);
    {
      std::lock_guard lock(mutex_);
      // Each call replaces the previous client and empties the log, so every loop case starts from
      // an empty record.
      persisted_.clear();
    }
    client_ = std::make_unique<ServiceClient>(
        std::move(*http),
        [this](const std::optional<Session>& s) {
          std::lock_guard lock(mutex_);
          // The persist callback may run on request threads, hence the lock.
          persisted_.push_back(s);
        },
        std::move(session), [] { return kNow; });
    return *client_;
  }

  std::vector<std::optional<Session>> persisted() {
    std::lock_guard lock(mutex_);
    // The log is returned as a copy taken under the lock, so callers can index it without holding
    // the lock.
    return persisted_;
  }

  std::optional<std::string> stored_access_token() {
    auto held = client_->lock();
    if (!held.session()) return std::nullopt;
    return held.session()->access_token;
  }

  FakeService service;

 private:
  std::unique_ptr<ServiceClient> client_;
  std::mutex mutex_;
  std::vector<std::optional<Session>> persisted_;
};

TEST_F(AuthorizedRequest, RefreshesOnlyWhenFewerThanSixtySecondsRemain) {
  struct Case {
    std::int64_t expires_in_ms;
    bool refreshes;
  };
  // Exactly 60 000 ms left sends without a refresh; 59 999 ms refreshes. An expired session and a
  // far-past one also refresh. The far-past value is min / 2 - kNow, so kNow plus it is min / 2
  // and cannot overflow.
  for (const Case c : {Case{60'000, false}, Case{59'999, true}, Case{-1'000'000, true},
                       Case{std::numeric_limits<std::int64_t>::min() / 2 - kNow, true}}) {
    SCOPED_TRACE(c.expires_in_ms);
    const Session session = signed_in(c.expires_in_ms);
    ServiceClient& api = client(session);
    const std::size_t before = service.refresh_count();
    auto reply = authorized_request(api, HttpMethod::get, "/api/v1/timer");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(service.refresh_count() - before, c.refreshes ? 1u : 0u);
    EXPECT_EQ(stored_access_token() != session.access_token, c.refreshes);
    if (c.refreshes) {
      ASSERT_EQ(persisted().size(), 1u);
      const Session renewed = *persisted()[0];
      EXPECT_EQ(renewed.server, session.server);
      EXPECT_EQ(renewed.client_id, session.client_id);
      EXPECT_NE(renewed.refresh_token, session.refresh_token);
      // The new expiry comes from the service's 3600 s, counted from kNow, not from the old
      // session.
      EXPECT_EQ(renewed.access_expires_at, kNow + 3'600'000);
      auto refresh = service.requests_to("POST", "/api/oauth/token").back();
      // The refresh is a form body carrying the percent-encoded resource of the request being sent
      // and the scope. The client id goes in the body, and no Authorization header is sent.
      EXPECT_EQ(refresh.body,
                "grant_type=refresh_token&refresh_token=" + session.refresh_token +
                    "&client_id=" + session.client_id + "&resource=http%3A%2F%2F127.0.0.1%3A" +
                    std::to_string(service.port()) + "%2Fapi%2Fv1%2Ftimer&scope=time+today");
      EXPECT_EQ(refresh.header("Authorization"), std::nullopt);
    }
  }
}

TEST_F(AuthorizedRequest, SignedOutSendsNothing) {
  ServiceClient& api = client(std::nullopt);
  // With no session, nothing reaches the service and nothing is persisted.
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            std::unexpected(ApiError::sign_in_ended()));
  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_TRUE(persisted().empty());
}

TEST_F(AuthorizedRequest, SendsBearerAndSortedCompactJson) {
  const Session session = signed_in(3'600'000);
  ServiceClient& api = client(session);
  nlohmann::json body;
  body["zeta"] = 1;
  body["alpha"] = {{"y", true}, {"b", nullptr}};
  auto reply = authorized_request(api, HttpMethod::post, "/api/v1/timer/notes", body);
  ASSERT_TRUE(reply);
  auto sent = service.requests_to("POST", "/api/v1/timer/notes").at(0);
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + session.access_token);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Keys are sorted at every level and written without spaces.
  EXPECT_EQ(sent.body, R"({"alpha":{"b":null,"y":true},"zeta":1})");
}

TEST_F(AuthorizedRequest, AnyStatusButUnauthorizedIsAReply) {
  ServiceClient& api = client(signed_in(3'600'000));
  // Only a 401 starts a refresh. A body with no JSON, HTML, or JSON followed by trailing text
  // gives a null body with the status kept, and a JSON error body is passed through.
  service.enqueue("GET", "/api/v1/timer", Reply::empty(500));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            (ServiceReply{500, nullptr}));
  service.enqueue("GET", "/api/v1/timer", Reply::text(403, "<html>no</html>", "text/html"));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            (ServiceReply{403, nullptr}));
  service.enqueue("GET", "/api/v1/timer", Reply::text(200, R"({"a":1} trailing)"));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            (ServiceReply{200, nullptr}));
  service.enqueue("GET", "/api/v1/timer", Reply::json(422, {{"error", "needs_evidence"}}));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            (ServiceReply{422, {{"error", "needs_evidence"}}}));
  EXPECT_TRUE(persisted().empty());
}

TEST_F(AuthorizedRequest, OneUnauthorizedRefreshesAndResendsOnce) {
  const Session session = signed_in(3'600'000);
  ServiceClient& api = client(session);
  // The service now rejects the current access token, so the first send carries the old token and
  // the resend carries the refreshed one.
  service.expire_access_tokens();
  auto reply = authorized_request(api, HttpMethod::get, "/api/v1/timer");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  auto sends = service.requests_to("GET", "/api/v1/timer");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].header("Authorization"), "Bearer " + session.access_token);
  EXPECT_EQ(sends[1].header("Authorization"), "Bearer " + *stored_access_token());
  EXPECT_EQ(persisted().size(), 1u);
}

TEST_F(AuthorizedRequest, SecondUnauthorizedEndsTheSignIn) {
  ServiceClient& api = client(signed_in(3'600'000));
  service.enqueue("GET", "/api/v1/timer", Reply::json(401, {{"error", "nope"}}));
  service.enqueue("GET", "/api/v1/timer", Reply::json(401, {{"error", "nope"}}));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            std::unexpected(ApiError::sign_in_ended()));
  EXPECT_EQ(service.requests_to("GET", "/api/v1/timer").size(), 2u);
  EXPECT_EQ(stored_access_token(), std::nullopt);
  ASSERT_EQ(persisted().size(), 2u);  // the refresh's new Session, then the deletion
  EXPECT_EQ(persisted()[1], std::nullopt);
}

TEST_F(AuthorizedRequest, SecondUnauthorizedKeepsASignInThatReplacedTheRejectedOne) {
  ServiceClient& api = client(signed_in(3'600'000));
  const Session newer = signed_in(3'600'000);
  service.enqueue("GET", "/api/v1/timer", Reply::json(401, {}));
  fake_service::Reply second = Reply::json(401, {});
  // The delay on the second 401 leaves time to install a newer session after that send is seen.
  // The client then keeps the newer session and reports the 401 as a plain error instead of ending
  // the sign-in.
  second.delay = 200ms;
  service.enqueue("GET", "/api/v1/timer", second);
  std::jthread task([&] {
    EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
              std::unexpected(ApiError::other("Kelpa answered 401. Trying again soon.")));
  });
  ASSERT_TRUE(service.wait_for_requests_to("GET", "/api/v1/timer", 2));
  api.install_session(newer);  // a new sign-in lands while the second send is answered
  task.join();
  EXPECT_EQ(stored_access_token(), newer.access_token);
}

TEST_F(AuthorizedRequest, RefreshRefusalsMapByTheTable) {
  struct Case {
    Reply answer;
    ApiError expected;
    bool keeps_sign_in;
  };
  // Error codes compare case-sensitively, so "INVALID_GRANT" counts as a plain 400 and keeps the
  // sign-in.
  const Case cases[] = {
      {Reply::json(400, {{"error", "invalid_grant"}}), ApiError::sign_in_ended(), false},
      {Reply::json(401, {{"error", "invalid_client"}}), ApiError::sign_in_ended(), false},
      {Reply::json(400, {{"error", "invalid_target"}}), ApiError::sign_in_ended(), false},
      {Reply::json(400, {{"error", "invalid_scope"}}), ApiError::needs_consent(), false},
      {Reply::json(400, {{"error", "INVALID_GRANT"}}),
       ApiError::other("Kelpa answered 400. Trying again soon."), true},
      {Reply::text(503, "<html>down</html>", "text/html"),
       ApiError::other("Kelpa answered 503. Trying again soon."), true},
      {Reply::json(200, {{"access_token", "a"}, {"expires_in", 3600}}),
       ApiError::other("missing field `refresh_token`"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.body);
    // With zero time left, each case refreshes before it sends.
    const Session session = signed_in(0);
    ServiceClient& api = client(session);
    service.clear_log();
    service.enqueue("POST", "/api/oauth/token", c.answer);
    auto result = authorized_request(api, HttpMethod::get, "/api/v1/timer");
    ASSERT_FALSE(result);
    // The answer missing refresh_token is checked only by its kind.
    if (c.expected.kind == ApiError::Kind::other && c.answer.status == 200) {
      EXPECT_EQ(result.error().kind, ApiError::Kind::other);
    } else {
      EXPECT_EQ(result.error(), c.expected);
    }
    // A refresh that fails never lets the request itself go out.
    EXPECT_TRUE(service.requests_to("GET", "/api/v1/timer").empty());
    EXPECT_EQ(stored_access_token().has_value(), c.keeps_sign_in);
    if (c.keeps_sign_in) {
      EXPECT_TRUE(persisted().empty());
    } else {
      EXPECT_EQ(persisted().back(), std::nullopt);
    }
  }
}

TEST_F(AuthorizedRequest, TokenAnswersThatDoNotReadKeepTheSignInAndSendNothing) {
  ServiceClient& api = client(signed_in(0));
  // A 200 whose body is HTML cannot be read as tokens. It gives the shared unreadable-answer text
  // and keeps the stored session.
  service.enqueue("POST", "/api/oauth/token",
                  Reply::text(200, "<html>maintenance</html>", "text/html"));
  EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
            std::unexpected(ApiError::other(std::string(kUnreadableAnswerText))));
  EXPECT_TRUE(service.requests_to("GET", "/api/v1/timer").empty());
  EXPECT_TRUE(persisted().empty());
  EXPECT_TRUE(stored_access_token().has_value());
}

// Tokens no header can carry make an unreadable answer: nothing is sent, the sign-in is kept.
TEST_F(AuthorizedRequest, TokensWithAControlCharacterAreAnUnreadableAnswer) {
  const struct {
    const char* name;
    Reply answer;
    std::string text;
  } cases[] = {
      {"a line break in the access token",
       Reply::json(200, {{"access_token", "tok\r\nX-Injected: yes"},
                         {"refresh_token", "r"},
                         {"expires_in", 3600}}),
       "invalid value for `access_token`, expected a token without control characters"},
      {"a tab in the refresh token",
       Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r\t"}, {"expires_in", 3600}}),
       "invalid value for `refresh_token`, expected a token without control characters"},
      {"a C1 control in the access token",
       Reply::json(200,
                   {{"access_token", "a\u0085"}, {"refresh_token", "r"}, {"expires_in", 3600}}),
       "invalid value for `access_token`, expected a token without control characters"},
  };
  for (const auto& [name, answer, text] : cases) {
    SCOPED_TRACE(name);
    const Session stored = signed_in(0);
    ServiceClient& api = client(stored);
    service.clear_log();
    service.enqueue("POST", "/api/oauth/token", answer);
    EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"),
              std::unexpected(ApiError::other(text)));
    EXPECT_TRUE(service.requests_to("GET", "/api/v1/timer").empty());
    // No request at all carried the header smuggled inside the token.
    for (const auto& request : service.requests())
      EXPECT_EQ(request.header("X-Injected"), std::nullopt);
    EXPECT_TRUE(persisted().empty());
    EXPECT_EQ(stored_access_token(), stored.access_token);
  }
}

TEST_F(AuthorizedRequest, RefreshWithoutAnswerKeepsTheSignIn) {
  // A 300 ms limit with a hanging refresh ends as "Can't reach". A hanging request on a valid
  // session ends as "didn't answer in time".
  ServiceClient& api = client(signed_in(0), 300ms);
  service.enqueue("POST", "/api/oauth/token", Reply::hanging());
  auto result = authorized_request(api, HttpMethod::get, "/api/v1/timer");
  // Releasing the hung reply frees the fake service's connection before the next client is built.
  service.release_hung();
  EXPECT_EQ(result,
            std::unexpected(ApiError::other("Can't reach 127.0.0.1. Check your connection.")));
  EXPECT_TRUE(stored_access_token().has_value());

  service.enqueue("GET", "/api/v1/timer", Reply::hanging());
  ServiceClient& fresh = client(signed_in(3'600'000), 300ms);
  auto late = authorized_request(fresh, HttpMethod::get, "/api/v1/timer");
  service.release_hung();
  EXPECT_EQ(late, std::unexpected(
                      ApiError::other("127.0.0.1 didn't answer in time. Trying again soon.")));

  // A TLS handshake that fails is a failure to connect, not the TLS library's own text.
  Session on_tls = signed_in(0);
  // This drops "http" and puts "https" in front, so a plain-HTTP fake service makes the TLS
  // handshake fail.
  on_tls.server = "https" + on_tls.server.substr(4);
  ServiceClient& tls = client(on_tls);
  EXPECT_EQ(authorized_request(tls, HttpMethod::get, "/api/v1/timer"),
            std::unexpected(ApiError::other("Can't reach 127.0.0.1. Check your connection.")));
  EXPECT_EQ(stored_access_token(), on_tls.access_token);
}

TEST_F(AuthorizedRequest, ConcurrentRequestsShareOneRefresh) {
  // With 59 999 ms left, every one of the 50 requests needs a refresh. The service still sees only
  // one, never two at once, and every send carries the new token.
  const Session session = signed_in(59'999);
  ServiceClient& api = client(session);
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> tasks;
    for (int i = 0; i < 50; ++i) {
      tasks.emplace_back([&] {
        auto reply = authorized_request(api, HttpMethod::get, "/api/v1/timer");
        if (reply && reply->status == 200) ++ok;
      });
    }
  }
  EXPECT_EQ(ok.load(), 50);
  EXPECT_EQ(service.refresh_count(), 1u);
  EXPECT_EQ(service.max_refreshes_in_flight(), 1u);
  const std::string fresh = "Bearer " + *stored_access_token();
  auto sends = service.requests_to("GET", "/api/v1/timer");
  ASSERT_EQ(sends.size(), 50u);
  for (const auto& send : sends) EXPECT_EQ(send.header("Authorization"), fresh);
}

TEST_F(AuthorizedRequest, RequestsThatWaitedForAFailedRefreshShareItsFailure) {
  ServiceClient& api = client(signed_in(0));
  Reply down = Reply::text(503, "<html>down</html>", "text/html");
  down.hang = true;
  // The 503 is held back until release_hung, so the first refresh stays in flight while two more
  // requests line up behind it.
  service.enqueue("POST", "/api/oauth/token", down);
  const auto expected = std::unexpected(ApiError::other("Kelpa answered 503. Trying again soon."));
  std::vector<std::jthread> tasks;
  tasks.emplace_back(
      [&] { EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"), expected); });
  ASSERT_TRUE(service.wait_for_requests_to("POST", "/api/oauth/token", 1));
  for (int i = 0; i < 2; ++i) {
    tasks.emplace_back(
        [&] { EXPECT_EQ(authorized_request(api, HttpMethod::get, "/api/v1/timer"), expected); });
  }
  // waiting_for_session counts requests blocked on the refresh in flight. Exactly two must wait
  // before it is released.
  testing::eventually([&] { return api.waiting_for_session() >= 2; },
                      {.limit = 10s, .pause = 10ms});
  ASSERT_EQ(api.waiting_for_session(), 2u);
  service.release_hung();
  // Clearing the vector joins the three threads. Each must have got the same 503 error, with one
  // refresh and no request sent.
  tasks.clear();
  EXPECT_EQ(service.refresh_count(), 1u);
  EXPECT_TRUE(service.requests_to("GET", "/api/v1/timer").empty());

  // The next request after the failure tries again.
  EXPECT_TRUE(authorized_request(api, HttpMethod::get, "/api/v1/timer"));
  EXPECT_EQ(service.refresh_count(), 2u);
}

// No request waits for another: more hanging requests than a cap would have let through all
// reach the service at once.
TEST_F(AuthorizedRequest, HangingRequestsHoldUpNoOther) {
  ServiceClient& api = client(signed_in(3'600'000), 60s);
  constexpr int kMany = 24;
  service.set_reply("GET", "/api/v1/timer/search", Reply::hanging());
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> tasks;
    // Each of these 24 requests hangs on the search path. A request to another path must then
    // finish within a scaled 2 s.
    for (int i = 0; i < kMany; ++i) {
      tasks.emplace_back([&] {
        auto reply = authorized_request(api, HttpMethod::get, "/api/v1/timer/search");
        if (reply && reply->status == 200) ++ok;
      });
    }
    EXPECT_TRUE(service.wait_for_requests_to("GET", "/api/v1/timer/search", kMany));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(authorized_request(api, HttpMethod::get, "/api/v1/timer"));
    EXPECT_LT(std::chrono::steady_clock::now() - began, kelpa::testing::scaled(2s));
    // The hanging reply is cleared before the release, and the test then expects all 24 requests
    // to end with 200.
    service.clear_all_replies();
    service.release_hung();
  }
  EXPECT_EQ(ok.load(), kMany);
}

// A request given up ends long before its time limit, as a failure.
TEST_F(AuthorizedRequest, ARequestGivenUpEndsAsAFailure) {
  // With a 60 s limit, only the stop token can end the hanging request within the scaled 5 s wait.
  ServiceClient& api = client(signed_in(3'600'000), 60s);
  service.set_reply("GET", "/api/v1/timer/search", Reply::hanging());
  std::stop_source give_up;
  auto asked = std::async(std::launch::async, [&] {
    return authorized_request(api, HttpMethod::get, "/api/v1/timer/search", std::nullopt,
                              give_up.get_token());
  });
  ASSERT_TRUE(service.wait_for_requests_to("GET", "/api/v1/timer/search", 1));
  const auto began = std::chrono::steady_clock::now();
  give_up.request_stop();
  ASSERT_EQ(asked.wait_for(kelpa::testing::scaled(5s)), std::future_status::ready);
  ::testing::Test::RecordProperty(
      "given_up_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - began)
                                        .count()));
  auto reply = asked.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ApiError::Kind::other);
  service.clear_all_replies();
  service.release_hung();
}

TEST_F(AuthorizedRequest, RepliesCarryTheOrderOfTheirSends) {
  ServiceClient& api = client(signed_in(3'600'000));
  auto first = authorized_request(api, HttpMethod::get, "/api/v1/timer");
  service.enqueue("GET", "/api/v1/timer", Reply::json(401, {}));
  auto resent = authorized_request(api, HttpMethod::get, "/api/v1/timer");
  ASSERT_TRUE(first && resent);
  // `sent` counts sends at the service: the first request is send 1, the rejected send is 2 and
  // the resend is 3.
  EXPECT_EQ(first->sent, 1u);
  EXPECT_EQ(resent->sent, 3u);  // the resend after the 401, not the rejected send
}

TEST_F(AuthorizedRequest, RequestsRejectedWithTheSameTokenRefreshOnce) {
  ServiceClient& api = client(signed_in(3'600'000));
  // Eight requests race while the current token is rejected. The test expects all of them to end
  // with 200 after a single refresh.
  service.expire_access_tokens();
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> tasks;
    for (int i = 0; i < 8; ++i) {
      tasks.emplace_back([&] {
        auto reply = authorized_request(api, HttpMethod::get, "/api/v1/timer");
        if (reply && reply->status == 200) ++ok;
      });
    }
  }
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(service.refresh_count(), 1u);
}

}  // namespace
}  // namespace kelpa::api
