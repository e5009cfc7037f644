/*
 * Checks the service page addresses and the PKCE helpers against exact strings. These cover
 * authorize_url, the Google and desktop hand-off URLs, loopback_redirect_uri's parsing of an
 * authorize URL, and the length, alphabet and challenge relation of random tokens and PKCE pairs.
 */
#include "auth/service_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "auth/pkce.hpp"

namespace kelpa::auth {
namespace {

// The spaces in the client id and scope become +, reserved characters in the redirect and resource
// are percent-encoded, and the eight pairs come in a fixed order with method S256.
TEST(ServicePages, AuthorizeUrlHoldsTheEightPairsInOrder) {
  EXPECT_EQ(
      authorize_url("https://kelpa.work", "client 1", "http://127.0.0.1:4321/callback", "CH", "ST"),
      "https://kelpa.work/oauth/authorize?response_type=code&client_id=client+1"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback&code_challenge=CH"
      "&code_challenge_method=S256&state=ST&resource=https%3A%2F%2Fkelpa.work%2Fapi%2Fv1%2Ftimer"
      "&scope=time+today");
}

TEST(ServicePages, HandOffAddresses) {
  EXPECT_EQ(google_sign_in_url("https://kelpa.work", "ch-_1", 50123),
            "https://kelpa.work/auth/google?desktop=ch-_1&port=50123");
  // next is left out when it is nullopt, and percent-encoded like the code when it is given.
  EXPECT_EQ(desktop_hand_off_url("http://127.0.0.1:3000", "c/1", "v", std::nullopt),
            "http://127.0.0.1:3000/auth/desktop?code=c%2F1&verifier=v");
  EXPECT_EQ(desktop_hand_off_url("https://kelpa.work", "c", "v", "/focus"),
            "https://kelpa.work/auth/desktop?code=c&verifier=v&next=%2Ffocus");
}

// Each URL carries a second, valid redirect_uri for port 9. A rejected first one must not be
// rescued by it, which shows only the first redirect_uri counts.
TEST(ServicePages, LoopbackRedirectUriOnlyForTheExactCallback) {
  struct Case {
    std::string_view redirect;
    bool accepted;
  };
  const Case cases[] = {
      {"http%3A%2F%2F127.0.0.1%3A4321%2Fcallback", true},
      {"http%3A%2F%2F127.0.0.1%3A4321%2Fcallback%3Fx%3D1", true},
      {"http%3A%2F%2Flocalhost%3A4321%2Fcallback", false},
      {"http%3A%2F%2F127.0.0.1%2Fcallback", false},
      {"http%3A%2F%2F127.0.0.1%3A4321%2Fcallback%2F", false},
      {"https%3A%2F%2F127.0.0.1%3A4321%2Fcallback", false},
      {"not%20a%20url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.redirect));
    const std::string url =
        "https://kelpa.work/oauth/authorize?client_id=x&redirect_uri=" + std::string(c.redirect) +
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback";
    EXPECT_EQ(loopback_redirect_uri(url).has_value(), c.accepted);
  }
  EXPECT_EQ(loopback_redirect_uri(authorize_url("https://kelpa.work", "c",
                                                "http://127.0.0.1:4321/callback", "x", "y")),
            "http://127.0.0.1:4321/callback");
  // A URL with no redirect_uri, or one that does not parse, gives nullopt.
  EXPECT_EQ(loopback_redirect_uri("https://kelpa.work/oauth/authorize"), std::nullopt);
  EXPECT_EQ(loopback_redirect_uri("::"), std::nullopt);
}

TEST(Pkce, TokensAreUnpaddedBase64UrlOfTheirLength) {
  auto url_safe = [](const std::string& text) {
    return std::ranges::all_of(text, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
  };
  for (int round = 0; round < 20; ++round) {
    // 16 random bytes give 22 characters without padding, since 128 bits need ceil(128/6) = 22
    // characters.
    auto state = random_url_token(16);
    auto pair = pkce_pair();
    ASSERT_TRUE(state && pair);
    EXPECT_EQ(state->size(), 22u);
    // 43 characters is 32 bytes without padding, the length of a SHA-256 digest, which the
    // challenge has too.
    EXPECT_EQ(pair->verifier.size(), 43u);
    EXPECT_EQ(pair->challenge.size(), 43u);
    EXPECT_TRUE(url_safe(*state) && url_safe(pair->verifier) && url_safe(pair->challenge));
    EXPECT_EQ(pair->challenge, s256_challenge(pair->verifier));
  }
  // RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
}  // namespace kelpa::auth
