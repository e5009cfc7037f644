/*
 * Tests the in-app path gate. sanitize_in_app_path returns either a cleaned path or nothing.
 * path_has_prefix matches whole segments, percent_decode_path decodes strictly to UTF-8, and
 * is_in_app_url compares a URL's origin with the app's origin text.
 */
#include "rules/path_gate.hpp"

#include <gtest/gtest.h>

#include <array>

#include "rules/in_app_url.hpp"

namespace kelpa::rules {
namespace {

struct GateCase {
  std::string_view input;
  std::optional<std::string_view> expected;
};

TEST(PathGate, AcceptsCleansOrRefuses) {
  // Refused: relative, protocol-relative and empty paths, backslashes and control bytes, and
  // anything under login, auth or oauth, even behind an escape or dot segments. Broken or
  // non-UTF-8 escapes are refused too. Otherwise the path is cleaned: _rsc is dropped, the query
  // is re-encoded in form style, and an empty query or fragment is removed. Matching is
  // case-sensitive, so /LOGIN passes.
  const GateCase cases[] = {
      {"", std::nullopt},
      {"focus", std::nullopt},
      {"/", "/"},
      {"//somewhere/focus", std::nullopt},
      {"/focus", "/focus"},
      {"/meetings/42", "/meetings/42"},
      {"/a/../focus", "/focus"},
      {"/.//x", std::nullopt},
      {"/a b", "/a%20b"},
      {"/a\\b", std::nullopt},
      {"/a\n", std::nullopt},
      {"/a\x7f", std::nullopt},
      {"/a\t", std::nullopt},
      {"/login", std::nullopt},
      {"/login/", std::nullopt},
      {"/login/x", std::nullopt},
      {"/auth", std::nullopt},
      {"/auth/google", std::nullopt},
      {"/auth/desktop?code=1", std::nullopt},
      {"/oauth", std::nullopt},
      {"/oauth/authorize?client_id=x", std::nullopt},
      {"/%6Cogin", std::nullopt},
      {"/a/../auth/x", std::nullopt},
      {"/logins", "/logins"},
      {"/authors", "/authors"},
      {"/oauthors", "/oauthors"},
      {"/LOGIN", "/LOGIN"},
      {"/x%ZZ", std::nullopt},
      {"/x%FF", std::nullopt},
      {"/x%", std::nullopt},
      {"/x%4", std::nullopt},
      {"/x?", "/x"},
      {"/x?_rsc=abc", "/x"},
      {"/x?_rsc=1&tab=notes#top", "/x?tab=notes#top"},
      {"/x?flag", "/x?flag="},
      {"/x?q=a+b", "/x?q=a+b"},
      {"/x?q=a%20b", "/x?q=a+b"},
      {"/x?next=/focus", "/x?next=%2Ffocus"},
      {"/x#", "/x"},
      {"/x#part", "/x#part"},
      {"/caf\xc3\xa9", "/caf%C3%A9"},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto result = sanitize_in_app_path(c.input);
    if (c.expected) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, *c.expected);
    } else {
      EXPECT_EQ(result, std::nullopt);
    }
  }
}

TEST(PathGate, PrefixMeansWholeSegments) {
  // A prefix matches the path itself or a path that goes on with a slash, never one that only
  // shares characters. An empty list matches nothing.
  const std::array<std::string_view, 1> billing{"/admin/billing"};
  EXPECT_TRUE(path_has_prefix(billing, "/admin/billing"));
  EXPECT_TRUE(path_has_prefix(billing, "/admin/billing/cards"));
  EXPECT_FALSE(path_has_prefix(billing, "/admin/billings"));
  EXPECT_FALSE(path_has_prefix(billing, "/admin"));
  EXPECT_FALSE(path_has_prefix({}, "/admin"));
}

TEST(PathGate, StrictPercentDecoding) {
  EXPECT_EQ(percent_decode_path("/plain"), "/plain");
  EXPECT_EQ(percent_decode_path("/a%2fb"), "/a/b");
  EXPECT_EQ(percent_decode_path("/%C3%A9"), "/\xc3\xa9");
  // %E9 on its own is not valid UTF-8, so decoding refuses it.
  EXPECT_EQ(percent_decode_path("/%E9"), std::nullopt);
  EXPECT_EQ(percent_decode_path("/%G0"), std::nullopt);
  // A path with a broken escape counts as a sign-in path.
  EXPECT_TRUE(is_sign_in_path("/x%"));
}

TEST(InAppUrl, ComparesOriginsExactly) {
  struct Case {
    std::string_view url;
    std::string_view origin;
    bool in_app;
  };
  // Origins match when scheme, host and port agree. The default port and capital host letters are
  // accepted only on the URL side. The origin text must be lower case with no trailing slash, and
  // wss, ftp and blob URLs do not count.
  const Case cases[] = {
      {"https://kelpa.work/focus", "https://kelpa.work", true},
      {"https://kelpa.work:443/focus", "https://kelpa.work", true},
      {"https://KELPA.work/x", "https://kelpa.work", true},
      {"https://kelpa.work:8443/x", "https://kelpa.work", false},
      {"http://kelpa.work/x", "https://kelpa.work", false},
      {"https://kelpa.work/x", "https://kelpa.work/", false},
      {"https://kelpa.work/x", "https://Kelpa.work", false},
      {"wss://kelpa.work/x", "wss://kelpa.work", false},
      {"ftp://kelpa.work/x", "ftp://kelpa.work", false},
      {"blob:https://kelpa.work/uuid", "https://kelpa.work", false},
      {"http://127.0.0.1:3000/x", "http://127.0.0.1:3000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    auto url = util::parse_url(c.url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(is_in_app_url(*url, c.origin), c.in_app);
  }
}

}  // namespace
}  // namespace kelpa::rules
