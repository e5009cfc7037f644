#include "util/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelpa::util {
namespace {

// href "!text" expects a failure with that text; host "-" expects no host; "" skips a column.
struct UrlCase {
  std::string_view input;
  std::string_view base;
  std::string_view href;
  std::string_view host = "";
  std::string_view origin = "";
};

constexpr UrlCase kCases[] = {
    // Base URL rule: trimming, case, default ports, origin.
    {" https://Example.COM:8443/path?q=1#f\n", "", "https://example.com:8443/path?q=1#f",
     "example.com", "https://example.com:8443"},
    {"HTTPS://EXAMPLE.com:443/", "", "https://example.com/", "example.com", "https://example.com"},
    {"http://LOCALHOST:3000/x", "", "http://localhost:3000/x", "localhost",
     "http://localhost:3000"},
    {"http://localhost./", "", "http://localhost./", "localhost.", "http://localhost."},
    {"http://example.com:0080/", "", "http://example.com/", "", "http://example.com"},
    {"http://example.com:/", "", "http://example.com/"},
    {"wss://example.com:443/s", "", "wss://example.com/s", "", "wss://example.com"},
    {"ftp://example.com:21/", "", "ftp://example.com/", "", "ftp://example.com"},
    {"http://example.com:65536/", "", "!invalid port number"},
    {"http://example.com:8a/", "", "!invalid port number"},
    {"http://example.com:99999999999999999999/", "", "!invalid port number"},
    // IPv4 number forms.
    {"http://127.1", "", "http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
    {"http://0x7f.1/", "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://0177.0.0.1/", "", "http://127.0.0.1/"},
    {"http://4294967295/", "", "http://255.255.255.255/"},
    {"http://1.2.3.4./", "", "http://1.2.3.4/"},
    {"http://0x/", "", "http://0.0.0.0/"},
    {"http://%31%32%37.1/", "", "http://127.0.0.1/"},
    {"http://1.2.3.256/", "", "!invalid IPv4 address"},
    {"http://1.2.3.4.5/", "", "!invalid IPv4 address"},
    {"http://4294967296/", "", "!invalid IPv4 address"},
    {"http://foo.09/", "", "!invalid IPv4 address"},
    {"http://1.2.3.08/", "", "!invalid IPv4 address"},
    {"http://foo.0x1g/", "", "http://foo.0x1g/", "foo.0x1g"},
    // IPv6: compression, embedded IPv4, the first longest zero run.
    {"http://[::1]:8080/", "", "http://[::1]:8080/", "[::1]", "http://[::1]:8080"},
    {"http://[0:0:0:0:0:0:0:1]/", "", "http://[::1]/", "[::1]"},
    {"http://[1:0:0:2:0:0:0:3]/", "", "http://[1:0:0:2::3]/"},
    {"http://[1:0:0:2:0:0:3:4]/", "", "http://[1::2:0:0:3:4]/"},
    {"http://[1:0:2:3:4:5:6:7]/", "", "http://[1:0:2:3:4:5:6:7]/"},
    {"http://[::ffff:127.0.0.1]/", "", "http://[::ffff:7f00:1]/"},
    {"http://[ABCD::]/", "", "http://[abcd::]/"},
    {"http://[::1", "", "!invalid IPv6 address"},
    {"http://[1::2::3]/", "", "!invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "", "!invalid IPv6 address"},
    {"http://[::1.2.3.04]/", "", "!invalid IPv6 address"},
    {"http://[::1.2.3]/", "", "!invalid IPv6 address"},
    {"http://[12345::]/", "", "!invalid IPv6 address"},
    {"http://[]/", "", "!invalid IPv6 address"},
    // Userinfo and empty hosts.
    {"http://user:pa ss@host/", "", "http://user:pa%20ss@host/", "host", "http://host"},
    {"http://a:b@c:d@host/", "", "http://a:b%40c%3Ad@host/", "host"},
    {"http://@host/", "", "http://host/"},
    {"http://:@host/", "", "http://host/"},
    {"http://user@/", "", "!empty host"},
    {"http://", "", "!empty host"},
    {"http://:80/", "", "!empty host"},
    {"sc://@/", "", "!empty host"},
    // Forbidden host and domain code points, percent-decoded hosts.
    {"http://exa mple.com/", "", "!invalid domain character"},
    {"http://a<b/", "", "!invalid domain character"},
    {"http://ex%25ample/", "", "!invalid domain character"},
    {"http://ex%00ample/", "", "!invalid domain character"},
    {"http://ex%41mple.com/", "", "http://example.com/", "example.com"},
    {"sc://a b/", "", "!invalid domain character"},
    {"sc://a%41/", "", "sc://a%41/", "a%41"},
    // IDNA.
    {"http://Bücher.example/", "", "http://xn--bcher-kva.example/", "xn--bcher-kva.example",
     "http://xn--bcher-kva.example"},
    {"http://xn--bcher-kva.EXAMPLE/", "", "http://xn--bcher-kva.example/"},
    {"http://ＥＸＡＭＰＬＥ．com/", "", "http://example.com/"},
    {"http://xn--a.example/", "", "!invalid international domain name"},
    {"http://a\u200Db.example/", "", "!invalid international domain name"},
    {"http://\xFF.example/", "", "!invalid international domain name"},
    {"http://%C2%AD/", "", "!invalid international domain name"},
    // UTS #46 with the URL Standard's flags: symbols are valid, hyphens and label lengths are
    // not checked, STD3 rules are off, deviations stay (non-transitional), bidi is checked.
    {"http://\u2603.net/", "", "http://xn--n3h.net/", "xn--n3h.net"},
    {"http://-x.\u00F1.com/", "", "http://-x.xn--ida.com/", "-x.xn--ida.com"},
    {"http://x-.\u00F1.com/", "", "http://x-.xn--ida.com/", "x-.xn--ida.com"},
    {"http://ab--c.\u00F1/", "", "http://ab--c.xn--ida/", "ab--c.xn--ida"},
    {"http://o\u00DFthe+r.om/", "", "http://xn--othe+r-bta.om/", "xn--othe+r-bta.om"},
    {"http://FA\u00DF.de/", "", "http://xn--fa-hia.de/", "xn--fa-hia.de"},
    {"http://\u00F1..com/", "", "http://xn--ida..com/", "xn--ida..com"},
    {"http://\u05D0a.com/", "", "!invalid international domain name"},
    {"http://\u2603.xn--a/", "", "!invalid international domain name"},
    // Backslashes, tabs and newlines, controls at the ends, dot segments.
    {"http:\\\\example.com\\a\\b", "", "http://example.com/a/b"},
    {"ht\ttp://exa\nmple.com/a\r", "", "http://example.com/a"},
    {"\x01 http://x/ \x1f", "", "http://x/"},
    {"http://h/a/%2e%2e/b", "", "http://h/b"},
    {"http://h/a/.%2E/b", "", "http://h/b"},
    {"http://h/a/./b/../c", "", "http://h/a/c"},
    {"http://h/a/..", "", "http://h/"},
    {"http://h/%2e", "", "http://h/"},
    {"http://h/a b?c d#e f", "", "http://h/a%20b?c%20d#e%20f"},
    {"http://h/^{}`?'\"<>", "", "http://h/%5E%7B%7D%60?%27%22%3C%3E"},
    {"sc://h/a?'", "", "sc://h/a?'"},
    {"http://h/ü?ü#ü", "", "http://h/%C3%BC?%C3%BC#%C3%BC"},
    // Relative resolution.
    {"../c?q#f", "http://h/a/b/x", "http://h/a/c?q#f"},
    {"//other/p", "https://h/a", "https://other/p", "other"},
    {"?x", "http://h/a?y#z", "http://h/a?x"},
    {"#f", "http://h/a?y#z", "http://h/a?y#f"},
    {"", "http://h/a?y#z", "http://h/a?y"},
    {"\\x", "http://u:p@h:81/a/b", "http://u:p@h:81/x"},
    {"http:x", "http://h/a/", "http://h/a/x"},
    {"https:x", "http://h/a/", "https://x/"},
    {"focus", "", "!relative URL without a base"},
    {"x", "mailto:a@b", "!relative URL with an opaque base"},
    {"#f", "mailto:a@b", "mailto:a@b#f"},
    // The path gate's placeholder base.
    {"/a/../focus", "https://kelpa.invalid", "https://kelpa.invalid/focus"},
    {"/.//x", "https://kelpa.invalid", "https://kelpa.invalid//x"},
    {"//somewhere/focus", "https://kelpa.invalid", "https://somewhere/focus", "somewhere"},
    {"/%6Cogin", "https://kelpa.invalid", "https://kelpa.invalid/%6Cogin"},
    {"/x?q=a+b#", "https://kelpa.invalid", "https://kelpa.invalid/x?q=a+b#"},
    {"http://127.0.0.1/callback?state=S&code=C", "", "http://127.0.0.1/callback?state=S&code=C"},
    // Non-special schemes, opaque hosts and paths, deep links.
    {"kelpa://OPEN?path=/focus", "", "kelpa://OPEN?path=/focus", "OPEN", "null"},
    {"KELPA://open/?path=/focus", "", "kelpa://open/?path=/focus", "open"},
    {"kelpa://quick-bar", "", "kelpa://quick-bar", "quick-bar", "null"},
    {"kelpa://quick-bar/?path=/focus", "", "kelpa://quick-bar/?path=/focus", "quick-bar"},
    {"kelpa:open?path=/focus", "", "kelpa:open?path=/focus", "-", "null"},
    {"kelpa://open?path=%2Fmeetings%2F42", "", "kelpa://open?path=%2Fmeetings%2F42"},
    {"mailto:someone@example.com", "", "mailto:someone@example.com", "-", "null"},
    {"sc:a #b", "", "sc:a%20#b"},
    {"sc:\x01\x7F", "", "sc:%01%7F"},
    {"sc:/.//p", "", "sc:/.//p", "-"},
    {"sc://[::1]/", "", "sc://[::1]/", "[::1]"},
    {"sc:///x", "", "sc:///x", ""},
    {"blob:https://example.com:444/id", "", "blob:https://example.com:444/id", "-",
     "https://example.com:444"},
    {"blob:kelpa://open", "", "blob:kelpa://open", "-", "null"},
    // Files and Windows drive letters.
    {"file:///C:/x", "", "file:///C:/x", "", "null"},
    {"file:c:\\foo\\bar", "", "file:///c:/foo/bar"},
    {"file://localhost/etc", "", "file:///etc", ""},
    {"file://Host/share", "", "file://host/share", "host"},
    {"file:///C:/../..", "", "file:///C:/"},
    {"file://C|/a", "", "file:///C:/a"},
    {"..", "file:///C:/a/b", "file:///C:/"},
    {"/x", "file:///C:/a", "file:///C:/x"},
    {"/d:/x", "file:///C:/a", "file:///d:/x"},
    {"C|/x", "file:///D:/a", "file:///C:/x"},
    {"d:/x", "file:///C:/a", "d:/x", "-"},
    {"file:/a/%2E%2e/b", "", "file:///b"},
};

TEST(Url, ParsesLikeTheStandard) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.input) + " against " + std::string(c.base));
    std::optional<Url> base;
    if (!c.base.empty()) {
      auto parsed_base = parse_url(c.base);
      ASSERT_TRUE(parsed_base.has_value()) << parsed_base.error();
      base = *parsed_base;
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    if (c.href.starts_with('!')) {
      ASSERT_FALSE(url.has_value()) << url->href();
      EXPECT_EQ(url.error(), c.href.substr(1));
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    if (c.host == "-") {
      EXPECT_FALSE(url->host().has_value());
    } else if (!c.host.empty()) {
      EXPECT_EQ(url->host(), c.host);
    }
    if (!c.origin.empty()) {
      EXPECT_EQ(url->origin(), c.origin);
    }
    // Serializing and parsing again changes nothing.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, ExposesItsParts) {
  auto url = parse_url("https://u:p@Example.com:8443/a/b?q=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->port_or_default(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->href(true), "https://u:p@example.com:8443/a/b?q=1");

  struct Default {
    std::string_view input;
    std::uint16_t port;
  } defaults[] = {{"https://h/", 443},
                  {"http://h/", 80},
                  {"ws://h", 80},
                  {"kelpa://open", 0},
                  {"file:///x", 0}};
  for (const auto& d : defaults) {
    auto parsed = parse_url(d.input);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->port().has_value()) << d.input;
    EXPECT_EQ(parsed->port_or_default(), d.port) << d.input;
  }

  auto opaque = parse_url("mailto:a@b?subject=x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->path(), "a@b");
  EXPECT_EQ(opaque->query(), "subject=x");
  EXPECT_EQ(parse_url("https://h")->path(), "/");
  EXPECT_EQ(parse_url("kelpa://open")->path(), "");
  EXPECT_FALSE(parse_url("https://h/")->query().has_value());
  EXPECT_EQ(parse_url("https://h/?")->query(), "");
}

TEST(Url, ChangesQueryAndFragment) {
  auto url = parse_url("https://kelpa.example/api/v1/timer/update#x");
  ASSERT_TRUE(url.has_value());
  url->append_query_pairs({{"target", "linux"}, {"arch", "x86_64"}, {"version", "0.4.0"}});
  EXPECT_EQ(url->href(),
            "https://kelpa.example/api/v1/timer/update?target=linux&arch=x86_64&version=0.4.0#x");
  url->append_query_pairs({{"q", "a b/ü"}});
  EXPECT_EQ(url->query(), "target=linux&arch=x86_64&version=0.4.0&q=a+b%2F%C3%BC");
  url->append_query_pairs({});
  EXPECT_EQ(url->query(), "target=linux&arch=x86_64&version=0.4.0&q=a+b%2F%C3%BC");
  url->set_query(std::nullopt);
  url->set_fragment(std::nullopt);
  EXPECT_EQ(url->href(), "https://kelpa.example/api/v1/timer/update");
  url->set_query("");
  url->append_query_pairs({{"a", ""}});
  url->set_fragment("top");
  EXPECT_EQ(url->href(), "https://kelpa.example/api/v1/timer/update?a=#top");

  // A trailing space of an opaque path was already encoded, so dropping the fragment keeps it.
  auto opaque = parse_url("sc:a #b");
  ASSERT_TRUE(opaque.has_value());
  opaque->set_fragment(std::nullopt);
  EXPECT_EQ(parse_url(opaque->href())->href(), opaque->href());
}

TEST(Url, FindsTheFirstQueryValueDecoded) {
  struct Case {
    std::string_view input;
    std::string_view name;
    std::optional<std::string_view> value;
  } cases[] = {
      {"http://127.0.0.1/callback?state=S%2B1&code=C", "state", "S+1"},
      {"http://127.0.0.1/callback?state=a+b&state=c", "state", "a b"},
      {"http://127.0.0.1/callback?error", "error", ""},
      {"http://127.0.0.1/callback?code=%FF", "code", "\uFFFD"},
      {"http://127.0.0.1/callback?a%20b=1", "a b", "1"},
      {"http://127.0.0.1/callback?code=C", "state", std::nullopt},
      {"http://127.0.0.1/callback", "code", std::nullopt},
      {"kelpa://open?path=%2Fx%3F_rsc%3D1%26tab%3Dnotes", "path", "/x?_rsc=1&tab=notes"},
      {"kelpa://open?path=/a+b", "path", "/a b"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(first_query_value(*url, c.name), c.value) << c.input;
  }
}

}  // namespace
}  // namespace kelpa::util
