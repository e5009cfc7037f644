/*
 * Checks parsing of token and refusal bodies, the mapping of refusal codes to ApiError values, and
 * how a Session's expiry is computed. It also covers the user-facing text for network failures and
 * the JSON form of a service reply. Parsing is strict: read_tokens and read_refusal give nothing
 * when a field they read is missing, has the wrong type or is repeated.
 */
#include "api/tokens.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "api/failure_text.hpp"
#include "api/service_reply.hpp"

namespace kelpa::api {
namespace {

TEST(Tokens, ReadsOnlyTheExactShape) {
  struct Case {
    std::string_view body;
    bool readable;
  };
  // expires_in must be an integer written without a fraction or exponent that fits a signed 64-bit
  // value, so one past the largest such value is refused. Members that are not read may be extra
  // or repeated.
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true},
      {R"({"expires_in":0,"token_type":"Bearer","refresh_token":"r","access_token":"a","scope":"x"})",
       true},
      {R"({"access_token":"a","expires_in":3600})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3.6e3})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775808})", false},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_in":1})", false},
      // A member the answer doesn't read may repeat.
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"scope":"x","scope":"y"})", true},
      {R"({"access_token":1,"refresh_token":"r","expires_in":1})", false},
      {R"([1])", false},
      {"<html></html>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body));
    EXPECT_EQ(read_tokens(c.body).has_value(), c.readable);
  }
  // A negative lifetime is read as it stands, with no range check.
  auto tokens = read_tokens(R"({"access_token":"a","refresh_token":"r","expires_in":-5})");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->expires_in, -5);
}

TEST(Tokens, RefusalsMapByTheirExactCode) {
  struct Case {
    std::optional<std::string> code;
    ApiError expected;
  };
  // Codes match exactly and case-sensitively. An unknown or absent code falls back to a generic
  // message that names the status, here 400.
  const Case cases[] = {
      {"invalid_grant", ApiError::sign_in_ended()},
      {"invalid_client", ApiError::sign_in_ended()},
      {"invalid_target", ApiError::sign_in_ended()},
      {"invalid_scope", ApiError::needs_consent()},
      {"INVALID_GRANT", ApiError::other("Kelpa answered 400. Trying again soon.")},
      {"server_error", ApiError::other("Kelpa answered 400. Trying again soon.")},
      {std::nullopt, ApiError::other("Kelpa answered 400. Trying again soon.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.value_or("<none>"));
    EXPECT_EQ(classify_token_refusal(400, c.code), c.expected);
  }
  // error must be a string and must not repeat, while other members such as state may repeat
  // freely.
  EXPECT_EQ(read_refusal(R"({"error":null})"), std::nullopt);
  EXPECT_EQ(read_refusal(R"({"error_description":"x"})"), std::nullopt);
  EXPECT_EQ(read_refusal(R"({"error":"invalid_grant","error":"invalid_scope"})"), std::nullopt);
  EXPECT_EQ(
      read_refusal(R"({"error":"invalid_grant","state":1,"state":2})").value_or(Refusal{}).error,
      "invalid_grant");
  auto refusal = read_refusal(R"({"error":"invalid_grant","error_description":"gone"})");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->error, "invalid_grant");
  EXPECT_EQ(refusal->error_description, "gone");
}

TEST(Tokens, SessionExpiryKeepsTheMillisecondsAndSaturates) {
  // Expiry is now plus expires_in in milliseconds: 1'700'000'000'123 + 3600 × 1000 =
  // 1'700'003'600'123, keeping the 123 ms.
  const Session session = session_from_tokens("https://kelpa.work", "client",
                                              Tokens{"a", "r", 3600}, 1'700'000'000'123);
  EXPECT_EQ(session, (Session{"https://kelpa.work", "client", "a", "r", 1'700'003'600'123}));
  // With max, the multiplication by 1000 overflows. With max / 1000, the product fits but adding
  // now overflows. Both cases must saturate at the int64 maximum.
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(
      session_from_tokens("s", "c", Tokens{"a", "r", max}, 1'700'000'000'123).access_expires_at,
      max);
  EXPECT_EQ(session_from_tokens("s", "c", Tokens{"a", "r", max / 1000}, 1'700'000'000'123)
                .access_expires_at,
            max);
}

TEST(FailureText, NamesTheHostOrTheWholeServer) {
  const HttpFailure timed_out{HttpFailure::Kind::timed_out, "Operation timed out"};
  const HttpFailure refused{HttpFailure::Kind::connect, "Couldn't connect"};
  const HttpFailure broken{HttpFailure::Kind::other, "Failure when receiving data from the peer"};
  // The base URL is cut to its host, dropping scheme and port, and the whole text is used when it
  // is no URL. A timeout gets its own wording.
  EXPECT_EQ(network_failure_text("https://kelpa.work", timed_out),
            "kelpa.work didn't answer in time. Trying again soon.");
  EXPECT_EQ(network_failure_text("https://kelpa.work:8443", refused),
            "Can't reach kelpa.work. Check your connection.");
  EXPECT_EQ(network_failure_text("not a url", broken),
            "Can't reach not a url. Check your connection.");
  // For the token endpoint, a timeout reads the same as a refused connection, and any other
  // failure appends its description.
  EXPECT_EQ(token_endpoint_failure_text("https://kelpa.work", timed_out),
            "Can't reach kelpa.work. Check your connection.");
  EXPECT_EQ(token_endpoint_failure_text("https://kelpa.work", refused),
            "Can't reach kelpa.work. Check your connection.");
  EXPECT_EQ(token_endpoint_failure_text("https://kelpa.work", broken),
            "Can't reach kelpa.work: Failure when receiving data from the peer");
}

TEST(ServiceReply, JsonFormIsCompactStatusThenBody) {
  // The outer object keeps status before body even though body would sort first, while keys inside
  // body are sorted and nothing is padded with spaces.
  EXPECT_EQ(write_service_reply({204, nullptr}), R"({"status":204,"body":null})");
  EXPECT_EQ(write_service_reply({200, nlohmann::json{{"z", 1}, {"a", {1, "x"}}}}),
            R"({"status":200,"body":{"a":[1,"x"],"z":1}})");
}

}  // namespace
}  // namespace kelpa::api
