/*
 * Tests the functions that judge what reaches the loopback listener and what the listener sends
 * back. These cover the sign-in callback line, the desktop hand-off line, the issuer comparison,
 * extraction of the request line, and the exact response bytes. Each table pairs one input line
 * with the verdict expected for a fixed state or desktop value.
 */
#include "auth/callback_request.hpp"

#include <gtest/gtest.h>

namespace kelpa::auth {
namespace {

// The expected issuer passed to every callback check.
constexpr std::string_view kIssuer = "https://kelpa.work";

// With expected state S, only an exact GET of /callback is considered, though extra spaces before
// the target are allowed. The first state value decides the match. An error with the right state
// is a refusal even when a code is present. An iss, if present, must match apart from trailing
// slashes after percent-decoding, with case counting. An empty or missing code is ignored, and
// values are decoded for percent signs and plus signs.
TEST(CallbackRequest, JudgesTheSignInReturn) {
  using Kind = CallbackVerdict::Kind;
  struct Case {
    std::string_view line;
    CallbackVerdict expected;
  };
  const CallbackVerdict ignored{Kind::ignored, {}};
  const Case cases[] = {
      {"GET /callback?state=S&code=C HTTP/1.1", {Kind::code, "C"}},
      {"GET  /callback?code=C&state=S", {Kind::code, "C"}},
      {"GET /callback?state=S&code=C&error=access_denied HTTP/1.1", {Kind::refused, {}}},
      {"GET /callback?state=S&error= HTTP/1.1", {Kind::refused, {}}},
      {"GET /callback?state=X&error=access_denied HTTP/1.1", ignored},
      {"GET /callback?error=access_denied HTTP/1.1", ignored},
      {"GET /callback?state=S&code=C&iss=https://kelpa.work HTTP/1.1", {Kind::code, "C"}},
      {"GET /callback?state=S&code=C&iss=https%3A%2F%2Fkelpa.work%2F%2F HTTP/1.1",
       {Kind::code, "C"}},
      {"GET /callback?state=S&code=C&iss=https://evil.example HTTP/1.1", ignored},
      {"GET /callback?state=S&code=C&iss=https://KELPA.work HTTP/1.1", ignored},
      {"GET /callback?state=S&code= HTTP/1.1", ignored},
      {"GET /callback?state=S HTTP/1.1", ignored},
      {"GET /callback?state=%53&code=C%2BD+E HTTP/1.1", {Kind::code, "C+D E"}},
      {"GET /callback?state=S&state=X&code=C HTTP/1.1", {Kind::code, "C"}},
      {"GET /callback?state=X&state=S&code=C HTTP/1.1", ignored},
      {"get /callback?state=S&code=C HTTP/1.1", ignored},
      {"POST /callback?state=S&code=C HTTP/1.1", ignored},
      {"GET /callback/?state=S&code=C HTTP/1.1", ignored},
      {"GET /favicon.ico HTTP/1.1", ignored},
      {"GET", ignored},
      {"", ignored},
      {"GET //evil.example/callback?state=S&code=C HTTP/1.1", ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(check_callback_request(c.line, "S", kIssuer), c.expected);
  }
}

// The hand-off needs GET /desktop with desktop=X and a non-empty code. Extra fields such as error
// or state do not change the result.
TEST(CallbackRequest, JudgesTheHandOffReturn) {
  struct Case {
    std::string_view line;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"GET /desktop?desktop=X&code=C HTTP/1.1", "C"},
      {"GET /desktop?desktop=X&code=C&error=1&state=zz HTTP/1.1", "C"},
      {"GET /desktop?desktop=Y&code=C HTTP/1.1", std::nullopt},
      {"GET /desktop?desktop=X&code= HTTP/1.1", std::nullopt},
      {"GET /desktop?desktop=X HTTP/1.1", std::nullopt},
      {"GET /callback?desktop=X&code=C HTTP/1.1", std::nullopt},
      {"HEAD /desktop?desktop=X&code=C HTTP/1.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(check_desktop_request(c.line, "X"), c.expected);
  }
}

// Only trailing slashes on the received issuer are dropped. A longer path, a shorter host or an
// empty value does not match.
TEST(CallbackRequest, IssuerLosesOnlyTrailingSlashes) {
  EXPECT_TRUE(issuer_matches("https://kelpa.work", "https://kelpa.work"));
  EXPECT_TRUE(issuer_matches("https://kelpa.work", "https://kelpa.work///"));
  EXPECT_FALSE(issuer_matches("https://kelpa.work", "https://kelpa.work/x"));
  EXPECT_FALSE(issuer_matches("https://kelpa.work", "https://kelpa.wor"));
  EXPECT_FALSE(issuer_matches("https://kelpa.work", ""));
}

// The request line ends at the first line feed, with a trailing CR removed. An invalid byte comes
// back as the three-byte UTF-8 replacement character.
TEST(CallbackRequest, RequestLineIsTheTextBeforeTheFirstLineFeed) {
  EXPECT_EQ(request_line("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"), "GET /a HTTP/1.1");
  EXPECT_EQ(request_line("GET /a\nHost"), "GET /a");
  EXPECT_EQ(request_line("GET /partial"), "GET /partial");
  EXPECT_EQ(request_line(""), "");
  EXPECT_EQ(request_line("GET /\xff\r\n"), "GET /\xef\xbf\xbd");
}

// The not-found answer is fixed at 64 bytes. The page's head is compared byte for byte, with
// Content-Length equal to the body's size.
TEST(CallbackRequest, AnswersAreExactBytes) {
  EXPECT_EQ(kNotFoundResponse.size(), 64u);
  const std::string page = loopback_html_response("T <x>", "M");
  const std::string head_end = "\r\n\r\n";
  const auto split = page.find(head_end);
  ASSERT_NE(split, std::string::npos);
  const std::string body = page.substr(split + head_end.size());
  EXPECT_EQ(page.substr(0, split + head_end.size()),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(body.starts_with("<!doctype html>"));
  // The title and message appear unchanged inside the page, and the body contains no line feed.
  EXPECT_NE(body.find("<title>T <x></title>"), std::string::npos);
  EXPECT_NE(body.find("<main><h1>T <x></h1><p>M</p></main>"), std::string::npos);
  EXPECT_NE(body.find("background:#120e12"), std::string::npos);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  // With a two-byte UTF-8 title, Content-Length counts bytes, not characters.
  const std::string multibyte = loopback_html_response("\xc3\xa9", "M");
  EXPECT_NE(multibyte.find("Content-Length: " +
                           std::to_string(multibyte.size() - multibyte.find(head_end) - 4)),
            std::string::npos);
}

}  // namespace
}  // namespace kelpa::auth
