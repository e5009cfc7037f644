/*
 * Drives a FakeService over real HTTP to check scripted replies, the request log, hung and cut
 * answers, a fixed view and the built-in routes. Each test builds its own service and talks to it
 * through PlainClient or the raw helpers deliver_to_listener and browser_get. It then checks what
 * happened on the service's side through its own record: requests, hung_count, notes and
 * refresh_token_valid. For each route, replies are served from the queue first, then the fixed
 * reply, then the route's own answer. Tests that share one service depend on the order of their
 * calls.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/eventually.hpp"
#include "support/fake_service/fake_browser.hpp"
#include "support/fake_service/tests/sign_in_steps.hpp"

namespace kelpa::fake_service {
namespace {

using nlohmann::json;
using namespace testing;

// Turns a call with no response at all, as with a dropped or cut answer, into -1, so it can be
// compared and collected like a status code.
int status_of(const httplib::Result& result) { return result ? result->status : -1; }

// Blocks until the service reports at least count requests parked on a hanging reply, and fails
// the test after 10 seconds. The >= check keeps it working when more requests hang than the test
// waits for.
void wait_until_hung(const FakeService& service, std::size_t count) {
  kelpa::testing::eventually([&] { return service.hung_count() >= count; }, 10s);
}

TEST(FakeServiceScripting, QueueThenFixedThenDefault) {
  FakeService service;
  ASSERT_NE(service.port(), 0) << service.error();
  PlainClient client(service.origin());
  // The two queued replies are served once each, in the order they were queued, ahead of the fixed
  // reply even though the fixed reply is set afterwards.
  service.enqueue("GET", "/api/health", Reply::json(500, {{"error", "boom"}}));
  service.enqueue("GET", "/api/health", Reply::text(503, "<html>busy</html>", "text/html"));
  service.set_reply("GET", "/api/health", Reply::empty(418));

  std::vector<int> seen;
  // Trace: calls 1 and 2 drain the queue (500, 503), and calls 3 and 4 both get the fixed 418,
  // because a fixed reply is not used up.
  for (int i = 0; i < 4; ++i) seen.push_back(status_of(client.Get("/api/health")));
  EXPECT_EQ(seen, (std::vector<int>{500, 503, 418, 418}));

  // With the scripted replies gone, the route's own health answer, 200 with {"ok":true}, comes
  // back.
  service.clear_replies("GET", "/api/health");
  const auto healthy = client.Get("/api/health");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);
  EXPECT_EQ(json::parse(healthy->body), (json{{"ok", true}}));
}

TEST(FakeServiceScripting, LogKeepsWhatWasSentInOrder) {
  FakeService service;
  PlainClient client(service.origin());
  const TokenPair tokens = service.issue_tokens();
  // PlainClient sends the target unencoded, so the raw query below matches byte for byte, while
  // the parsed query shows '+' as a space and %26 as '&'.
  client.Get("/api/v1/timer/search?q=hero+sec%26tion&x=%E2%9C%93", bearer(tokens.access_token));
  client.Post("/api/oauth/revoke", "token=abc&client_id=c%201",
              "application/x-www-form-urlencoded");
  // Waiting for the POST to be logged makes the log complete before it is read. The three-request
  // wait then times out after 50ms, because only two requests were sent.
  ASSERT_TRUE(service.wait_for_requests_to("POST", "/api/oauth/revoke", 1));
  EXPECT_FALSE(service.wait_for_requests(3, 50ms));

  const auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  // order counts from 0 in arrival order.
  EXPECT_EQ(log[0].order, 0u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v1/timer/search");
  EXPECT_EQ(log[0].raw_query, "q=hero+sec%26tion&x=%E2%9C%93");
  EXPECT_EQ(log[0].query, (Pairs{{"q", "hero sec&tion"}, {"x", "\xE2\x9C\x93"}}));
  // Header lookup ignores case: the client sent Authorization and the lookup asks for
  // authorization.
  EXPECT_EQ(log[0].header("authorization"), "Bearer " + tokens.access_token);
  // The log holds headers as the client sent them, so this name is expected to be missing.
  EXPECT_FALSE(log[0].header("REMOTE_ADDR"));
  EXPECT_EQ(log[1].order, 1u);
  EXPECT_EQ(log[1].body, "token=abc&client_id=c%201");
  // form_value decodes the body as a form, so c%201 reads as c 1.
  EXPECT_EQ(log[1].form_value("client_id"), "c 1");
  EXPECT_EQ(service.requests_to("GET", "/api/v1/timer/search").size(), 1u);

  // clear_log empties the same record that requests and request_count read.
  service.clear_log();
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(FakeServiceScripting, HungRequestAnswersWhenReleased) {
  FakeService service;
  // A hanging reply parks the request inside the service until release_hung, so the client call in
  // the thread blocks.
  service.set_reply("GET", "/api/health", Reply::hanging());
  // status is written by the thread; the value 200 is checked only after join.
  int status = 0;
  std::thread waiting([&] {
    PlainClient client(service.origin());
    status = status_of(client.Get("/api/health"));
  });
  wait_until_hung(service, 1);
  EXPECT_EQ(service.hung_count(), 1u);
  EXPECT_EQ(service.request_count(), 1u);  // logged on arrival, before the hang
  EXPECT_EQ(status, 0);
  // Released requests get the route's own answer, which for health is 200.
  service.release_hung();
  waiting.join();
  EXPECT_EQ(status, 200);
}

TEST(FakeServiceScripting, StoppingEndsHungRequests) {
  // Held by unique_ptr so the service can be destroyed while the request thread is still blocked
  // inside it.
  auto service = std::make_unique<FakeService>();
  service->set_reply("GET", "/api/v1/timer", Reply::hanging());
  const TokenPair tokens = service->issue_tokens();
  // The origin is copied into the thread, so the client never reads the service after reset
  // destroys it.
  std::thread waiting([&, origin = service->origin()] {
    PlainClient client(origin);
    client.Get("/api/v1/timer", bearer(tokens.access_token));
  });
  wait_until_hung(*service, 1);
  ASSERT_EQ(service->hung_count(), 1u);
  service.reset();  // must not wait for a release that never comes
  // join returns only if destroying the service ended the hung request.
  waiting.join();
}

TEST(FakeServiceScripting, CloseMidBodySendsHalfAndDrops) {
  FakeService service;
  Reply cut = Reply::text(200, std::string(100, 'a'));
  // close_mid_body sends the full head, including a Content-Length for all 100 bytes, then only
  // half the body (50 bytes here) before closing.
  cut.close_mid_body = true;
  service.set_reply("GET", "/focus", cut);
  // deliver_to_listener returns the raw bytes the socket received, so the cut is visible here,
  // where a normal client would only report an error.
  const auto raw = deliver_to_listener(service.url("/focus"));
  ASSERT_TRUE(raw) << raw.error();
  const auto head_end = raw->find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << *raw;
  EXPECT_NE(raw->find("Content-Length: 100\r\n"), std::string::npos) << *raw;
  // Everything after the blank line that ends the head is the body: 50 of the promised 100 bytes.
  EXPECT_EQ(raw->substr(head_end + 4), std::string(50, 'a'));

  // The route's own answer can be cut as well.
  const TokenPair tokens = service.issue_tokens();
  // A defaults_after reply lets the route give its own answer; with close_mid_body set, that
  // answer is cut too.
  Reply cut_default = Reply::defaults_after(0ms);
  cut_default.close_mid_body = true;
  service.enqueue("GET", "/api/v1/timer", cut_default);
  PlainClient client(service.origin());
  const auto broken = client.Get("/api/v1/timer", bearer(tokens.access_token));
  // cpp-httplib receives fewer bytes than Content-Length promised, so the call yields no response.
  EXPECT_FALSE(broken);
  // The queued reply was used up by the first call, so the second call gets the route's full 200.
  EXPECT_EQ(status_of(client.Get("/api/v1/timer", bearer(tokens.access_token))), 200);
}

TEST(FakeServiceScripting, ADroppedAnswerSendsNothingAfterTheRouteRan) {
  FakeService service;
  // A dropped reply sends no bytes at all, so the raw read is the empty string.
  service.enqueue("GET", "/focus", Reply::dropped());
  const auto raw = deliver_to_listener(service.url("/focus"));
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(*raw, "");

  // The refresh happened: the old refresh token is spent although no answer came.
  const TokenPair tokens = service.issue_tokens();
  service.enqueue("POST", "/api/oauth/token", Reply::dropped());
  PlainClient client(service.origin());
  // The client gets no response, yet the route still performed the refresh.
  EXPECT_FALSE(client.Post("/api/oauth/token",
                           "grant_type=refresh_token&refresh_token=" + tokens.refresh_token +
                               "&client_id=" + tokens.client_id,
                           "application/x-www-form-urlencoded"));
  // The refresh token was consumed by the route even though its answer never went out.
  EXPECT_FALSE(service.refresh_token_valid(tokens.refresh_token));
}

TEST(FakeServiceScripting, SetViewReplacesTheDay) {
  FakeService service;
  PlainClient client(service.origin());
  const auto auth = bearer(service.issue_tokens().access_token);
  const json view = {{"asOf", "2026-01-02T03:04:05Z"},
                     {"today", {{"ms", 0}, {"rate", 0}}},
                     {"dayEnds", "2026-01-03T00:00:00Z"}};
  // set_view replaces the computed day in both the read answer and the start answer until
  // clear_view is called.
  service.set_view(view);
  // GET wraps the set view in timer; POST adds ok beside the same view.
  EXPECT_EQ(json::parse(client.Get("/api/v1/timer", auth)->body), (json{{"timer", view}}));
  EXPECT_EQ(
      json::parse(
          client.Post("/api/v1/timer", auth, R"({"taskId":"t-1"})", "application/json")->body),
      (json{{"ok", true}, {"timer", view}}));
  service.clear_view();
  // After clear_view the view is computed again, with asOf taken from the service's clock, so it
  // no longer matches the set value.
  EXPECT_NE(json::parse(client.Get("/api/v1/timer", auth)->body)["timer"]["asOf"], view["asOf"]);
}

TEST(FakeServiceScripting, DefaultPagesAndProbes) {
  FakeService service;
  PlainClient client(service.origin());
  struct Case {
    const char* target;
    int status;
    const char* content_type;
  };
  // Each case is a GET without a bearer. The update probe answers 204 with no Content-Type, which
  // get_header_value reports as an empty string. The timer read needs a bearer and gets 401.
  // Unknown /api paths answer 404 in JSON, while other unknown paths get an HTML page.
  const Case cases[] = {
      {"/api/health", 200, "application/json"},
      {"/api/v1/timer/update?target=linux&arch=x86_64&version=0.4.0", 204, ""},
      {"/focus", 200, "text/html; charset=utf-8"},
      {"/quick?window=clear", 200, "text/html; charset=utf-8"},
      {"/auth/google", 200, "text/html; charset=utf-8"},
      {"/auth/desktop?code=c&verifier=v", 200, "text/html; charset=utf-8"},
      {"/meetings/m-1", 200, "text/html; charset=utf-8"},
      {"/nowhere", 404, "text/html; charset=utf-8"},
      {"/api/v1/timer", 401, "application/json"},
      {"/api/nothing", 404, "application/json"},
  };
  for (const Case& c : cases) {
    const auto answer = client.Get(c.target);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.target;
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.content_type) << c.target;
  }

  // Given desktop and port, the Google sign-in page redirects to a loopback callback on that port,
  // carrying the desktop value back together with a new code.
  const auto google = browser_get(service.url("/auth/google?desktop=ch4llenge&port=5123"));
  ASSERT_TRUE(google);
  EXPECT_EQ(google->status, 302);
  EXPECT_TRUE(google->location.starts_with("http://127.0.0.1:5123/desktop?desktop=ch4llenge&code="))
      << google->location;
}

TEST(FakeServiceTimerApi, EveryRouteReachesTheDay) {
  FakeService service;
  PlainClient client(service.origin());
  const auto auth = bearer(service.issue_tokens().access_token);
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* member;  // a JSON pointer into the answer
    json value;
  };
  // The cases share one service and run in order, so each depends on the state the earlier ones
  // left. The sequence is: start t-142, pause it, see running empty, resume it, stop it, then the
  // other day routes, a malformed body and an unknown method.
  const Case cases[] = {
      {"POST", "/api/v1/timer", R"({"taskId":"t-142"})", 200, "/timer/running/ticket/id", "t-142"},
      {"DELETE", "/api/v1/timer", R"({"reason":"paused"})", 200, "/timer/paused/ticket/id",
       "t-142"},
      {"GET", "/api/v1/timer", nullptr, 200, "/timer/running", nullptr},
      {"POST", "/api/v1/timer", R"({"resume":true})", 200, "/timer/running/ticket/id", "t-142"},
      {"DELETE", "/api/v1/timer", "{}", 200, "/timer/running", nullptr},
      {"PATCH", "/api/v1/timer/today", R"({"done":true,"id":"d-1"})", 200, "/ok", true},
      {"POST", "/api/v1/timer/today", R"({"title":"Call the printer"})", 201, "/ok", true},
      {"POST", "/api/v1/timer/notes", R"({"body":"Done with the copy"})", 201, "/ok", true},
      {"POST", "/api/v1/timer/move", R"({"status":"Done","taskId":"t-142"})", 422, "/error",
       "needs_evidence"},
      {"GET", "/api/v1/timer/search?q=offline+sync", nullptr, 200, "/tickets/0/key", "APP-88"},
      {"POST", "/api/v1/timer", "not json", 400, "/error", "bad_request"},
      {"PUT", "/api/v1/timer", "{}", 404, "/error", "not_found"},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.target;
    request.headers = auth;
    if (c.body) {
      request.body = c.body;
      request.set_header("Content-Type", "application/json");
    }
    const auto answer = client.send(request);
    ASSERT_TRUE(answer) << c.method << " " << c.target;
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.target << ": " << answer->body;
    // Parsed without exceptions, so a body that is not JSON gives a discarded value instead of
    // aborting the loop.
    const json body = json::parse(answer->body, nullptr, false);
    // value returns "absent" when the pointer finds nothing, so a case expecting null checks that
    // the member exists and is null.
    EXPECT_EQ(body.value(json::json_pointer(c.member), json("absent")), c.value)
        << c.method << " " << c.target;
  }
  // Only the one successful note POST reaches the day's notes.
  EXPECT_EQ(service.notes(), std::vector<std::string>{"Done with the copy"});
}

// The quick bar's page adds to the day without a bearer, as the service's page does by the web
// app's session; what it added is in the program's next view, last in the plan.
TEST(FakeServiceTimerApi, TheQuickBarPageAddsAToDoToTheDay) {
  FakeService service;
  PlainClient client(service.origin());
  // Only the first post is kept: a blank title is refused with 422 and a body that is not JSON
  // with 400.
  const std::pair<const char*, int> posts[] = {
      {R"({"title":"Buy stamps"})", 201}, {R"({"title":"  "})", 422}, {"not json", 400}};
  for (const auto& [body, status] : posts) {
    const auto answer = client.Post("/quick/todo", body, "application/json");
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->status, status) << body << ": " << answer->body;
  }
  // issue_tokens gives a fresh bearer just for reading the view back.
  const auto view = client.Get("/api/v1/timer", bearer(service.issue_tokens().access_token));
  ASSERT_TRUE(view);
  const json plan = json::parse(view->body, nullptr, false)["timer"]["plan"];
  ASSERT_TRUE(plan.is_array() && !plan.empty()) << view->body;
  // New to-dos are appended after the seeded ones, so the accepted one is last in the plan.
  EXPECT_EQ(plan.back().value("kind", ""), "todo");
  EXPECT_EQ(plan.back().value("title", ""), "Buy stamps");
}

}  // namespace
}  // namespace kelpa::fake_service
