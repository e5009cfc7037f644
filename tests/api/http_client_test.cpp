#include "api/http_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_service/fake_service.hpp"

namespace kelpa::api {
namespace {

using fake_service::FakeService;
using fake_service::Reply;
using namespace std::chrono_literals;

HttpClient make_client() {
  auto client = HttpClient::create(service_user_agent("0.4.0"));
  EXPECT_TRUE(client) << client.error();
  return std::move(*client);
}

TEST(HttpClient, SendsMethodBodyAndUserAgent) {
  FakeService service;
  const HttpClient http = make_client();
  struct Case {
    HttpMethod method;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {HttpMethod::Get, std::nullopt},    {HttpMethod::Post, R"({"a":1})"},
      {HttpMethod::Post, std::nullopt},   {HttpMethod::Patch, R"({"b":2})"},
      {HttpMethod::Delete, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string method(method_name(c.method));
    SCOPED_TRACE(method);
    service.clear_log();
    service.enqueue(method, "/echo", Reply::json(201, {{"ok", true}}));
    HttpRequest request{c.method, service.url("/echo"), {"X-Probe: 1"},
                        c.body,   "application/json",   {}};
    auto answer = http.send(request);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"ok":true})");
    EXPECT_TRUE(answer->body_complete);
    auto log = service.requests_to(method, "/echo");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("User-Agent"), "KelpaTimer/0.4.0 (linux)");
    EXPECT_EQ(log[0].header("X-Probe"), "1");
    EXPECT_EQ(log[0].body, c.body.value_or(""));
    if (c.body) {
      EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    }
    // No default headers besides the user agent: no "Accept: */*", no form content type.
    EXPECT_EQ(log[0].header("Accept"), std::nullopt);
    if (!c.body) {
      EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
    }
    for (const auto& [name, value] : log[0].headers) {
      const bool expected = name == "Host" || name == "User-Agent" || name == "X-Probe" ||
                            name == "Content-Type" || name == "Content-Length" ||
                            name.find('_') != std::string::npos;  // the server's own entries
      EXPECT_TRUE(expected) << name << ": " << value;
    }
  }
}

TEST(HttpClient, AHeaderWithALineBreakIsNeverSent) {
  FakeService service;
  const HttpClient http = make_client();
  for (const char* line :
       {"Authorization: Bearer tok\r\nX-Injected: yes", "X-A: 1\nX-B: 2", "X-A: 1\r"}) {
    HttpRequest request{HttpMethod::Get, service.url("/echo"), {line}, {}, {}, {}};
    auto answer = http.send(request);
    ASSERT_FALSE(answer) << line;
    EXPECT_EQ(answer.error().kind, HttpFailure::Kind::Other);
  }
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(HttpClient, RedirectsAndEmptyBodiesAreRepliesLikeAnyOther) {
  FakeService service;
  const HttpClient http = make_client();
  Reply redirect = Reply::empty(302);
  redirect.headers = {{"Location", service.url("/focus")}};
  service.enqueue("GET", "/moved", redirect);
  auto moved = http.send({HttpMethod::Get, service.url("/moved"), {}, {}, {}, {}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_TRUE(service.requests_to("GET", "/focus").empty());

  service.enqueue("DELETE", "/gone", Reply::empty(204));
  auto gone = http.send({HttpMethod::Delete, service.url("/gone"), {}, {}, {}, {}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 204);
  EXPECT_EQ(gone->body, "");
  EXPECT_TRUE(gone->body_complete);
}

TEST(HttpClient, BodiesThatDoNotArriveWholeKeepTheirStatus) {
  FakeService service;
  const HttpClient http = make_client();
  service.enqueue("GET", "/huge",
                  Reply::text(200, std::string(HttpClient::max_body_bytes + 1, 'x')));
  auto huge = http.send({HttpMethod::Get, service.url("/huge"), {}, {}, {}, {}});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 200);
  EXPECT_FALSE(huge->body_complete);

  Reply cut = Reply::json(200, {{"long", std::string(4096, 'y')}});
  cut.close_mid_body = true;
  service.enqueue("GET", "/cut", cut);
  auto broken = http.send({HttpMethod::Get, service.url("/cut"), {}, {}, {}, {}});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 200);
  EXPECT_FALSE(broken->body_complete);
  EXPECT_FALSE(broken->body_failure.empty());
}

TEST(HttpClient, FailuresSayWhetherTheyTimedOutOrCouldNotConnect) {
  FakeService service;
  const HttpClient http = make_client();
  service.enqueue("GET", "/slow", Reply::hanging());
  auto slow = http.send({HttpMethod::Get, service.url("/slow"), {}, {}, {}, 300ms});
  service.release_hung();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, HttpFailure::Kind::TimedOut);

  const std::string closed = service.url("/x");
  service.stop();
  auto refused = http.send({HttpMethod::Get, closed, {}, {}, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::Connect);

  auto wrong_scheme = http.send({HttpMethod::Get, "file:///etc/hostname", {}, {}, {}, {}});
  ASSERT_FALSE(wrong_scheme);
  EXPECT_EQ(wrong_scheme.error().kind, HttpFailure::Kind::Other);
}

}  // namespace
}  // namespace kelpa::api
