/*
 * Covers three text rules through case tables. service_base_url turns an optional setting into a
 * bare origin, or into kDefaultBaseUrl when the setting is refused. is_accepted_origin checks that
 * a stored value already has that exact form. device_client_name builds a display name from a host
 * name that is trimmed, stripped of local-network suffixes and cut to a length limit.
 */
#include "api/base_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelpa::api {
namespace {

TEST(ServiceBaseUrl, AcceptsOnlyHttpsOrLocalHttpReducedToOrigin) {
  struct Case {
    std::optional<std::string_view> value;
    std::string_view expected;
  };
  // Every refused case compares against this one default, so an unset, blank or malformed value
  // must all end in the same text.
  const std::string fallback(kDefaultBaseUrl);
  // Trimming also covers Unicode spaces, and scheme and host are lowercased. Path, query,
  // fragment, credentials and a default port 443 are dropped. Plain http survives only for
  // localhost and dotted IPv4 loopback, and 127.1 is written out in full. A bracketed IPv6
  // loopback, a trailing-dot localhost, any other http host and an invalid byte all fall back.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {" \t\n\u3000", fallback},
      {"not a url", fallback},
      {"  https://Staging.Kelpa.Work:8443/app/path?x=1#f \n", "https://staging.kelpa.work:8443"},
      {"https://kelpa.example:443/", "https://kelpa.example"},
      {"https://user:pw@kelpa.example/", "https://kelpa.example"},
      {"http://localhost:3000/app", "http://localhost:3000"},
      {"http://LOCALHOST:3000", "http://localhost:3000"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"http://127.1:9000", "http://127.0.0.1:9000"},
      {"http://kelpa.example", fallback},
      {"http://[::1]:3000", fallback},
      {"http://localhost.:3000", fallback},
      {"ftp://kelpa.example", fallback},
      {"javascript:alert(1)", fallback},
      {"\u00a0https://kelpa.example\u2003", "https://kelpa.example"},
      {"https://kelpa.example/\xff", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
    EXPECT_EQ(service_base_url(c.value), c.expected);
  }
}

// No normalising happens here: a trailing slash, an upper-case host or an explicit :443 is
// refused, because service_base_url would never produce them.
TEST(ServiceBaseUrl, StoredServerMustBeAnAcceptedOrigin) {
  EXPECT_TRUE(is_accepted_origin("https://kelpa.work"));
  EXPECT_TRUE(is_accepted_origin("http://127.0.0.1:4000"));
  EXPECT_FALSE(is_accepted_origin("http://kelpa.work"));
  EXPECT_FALSE(is_accepted_origin("https://kelpa.work/"));
  EXPECT_FALSE(is_accepted_origin("https://Kelpa.work"));
  EXPECT_FALSE(is_accepted_origin("https://kelpa.work:443"));
  EXPECT_FALSE(is_accepted_origin("file:///etc/passwd"));
  EXPECT_FALSE(is_accepted_origin(""));
}

TEST(DeviceClientName, CleansTheHostName) {
  struct Case {
    std::string host;
    std::string expected;
  };
  // desk.lan.local loses both suffixes while desk.local.lan keeps .local, so the order in which
  // suffixes are stripped matters. Matching is case-sensitive, an empty result drops the " on "
  // part, and an invalid byte is replaced rather than dropped.
  const Case cases[] = {
      {"desk", "Kelpa Timer on desk"},
      {"  desk \n", "Kelpa Timer on desk"},
      {"desk.local.local", "Kelpa Timer on desk"},
      {"desk.lan.local", "Kelpa Timer on desk"},
      {"desk.local.lan", "Kelpa Timer on desk.local"},
      {"desk.LOCAL", "Kelpa Timer on desk.LOCAL"},
      {"", "Kelpa Timer"},
      {".local", "Kelpa Timer"},
      {"bad\xff", "Kelpa Timer on bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(device_client_name(c.host), c.expected);
  }
}

TEST(DeviceClientName, CutsAtOneHundredCharactersNeverInsideOne) {
  // The limit covers the whole name, so the 15-character prefix leaves room for 85 host
  // characters.
  EXPECT_EQ(device_client_name(std::string(120, 'h')), "Kelpa Timer on " + std::string(85, 'h'));
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "\xc3\xa9";  // é, two bytes each
  std::string expected = "Kelpa Timer on ";
  for (int i = 0; i < 85; ++i) expected += "\xc3\xa9";
  // The cut counts characters, not bytes: 120 two-byte characters keep 85 of them (170 bytes),
  // never half of one.
  EXPECT_EQ(device_client_name(wide), expected);
}

}  // namespace
}  // namespace kelpa::api
