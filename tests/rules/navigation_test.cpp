/*
 * Tests classify_navigation, which sorts a URL into allow, open externally, block or Google
 * hand-off. It decides from a NavigationContext holding the app's base origin, the allowed frame
 * origin patterns, the current page's path and whether that page is in the app, and any pending
 * sign-in callback or hand-off code. The main table gives one case after another for each rule.
 * The other tests cover a loopback base origin, the next and hand-off helpers, and the compiled
 * frame origin list.
 */
#include "rules/navigation.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "rules/frame_origins.hpp"

namespace kelpa::rules {
namespace {

using enum NavigationDecision;

constexpr std::string_view kBase = "https://kelpa.work";
// The cases show that a navigation matches this callback only with the same scheme, host, port and
// path; any query is allowed.
constexpr std::string_view kCallback = "http://127.0.0.1:4711/callback";

// Turns a decision into text so that EXPECT_STREQ prints names on failure. The trailing return
// covers values outside the four named ones.
const char* name_of(NavigationDecision d) {
  switch (d) {
    case allow:
      return "allow";
    case open_externally:
      return "open_externally";
    case block:
      return "block";
    case google_hand_off:
      return "google_hand_off";
  }
  return "?";
}

// What the current page adds to a case: its path, whether it is in the app, a pending callback and
// an expected hand-off code. The defaults mean an empty path, no sign-in and no hand-off.
struct Situation {
  std::string_view page_path{};
  bool page_in_app = false;
  std::optional<std::string_view> callback{};
  std::optional<std::string_view> code{};
};

const Situation plain{};
const Situation signing_in{.callback = kCallback};
const Situation hand_off{.code = "c0de"};
// A page at or below /admin/billing lets outside https pages load in the app, as the billing cases
// show.
const Situation on_billing{.page_path = "/admin/billing/cards", .page_in_app = true};

struct Case {
  std::string_view name;
  std::string_view url;
  Situation situation;
  NavigationDecision expected;
};

TEST(ClassifyNavigation, FirstMatchingRowDecides) {
  // Two exact patterns and one wildcard. The cases show that the wildcard covers subdomains and
  // that both kinds match only on the default port.
  const std::vector<std::string> patterns = {"https://pay.example", "https://*.pay.example",
                                             "https://docs.example"};
  // Order matters. tel and mailto go out before other schemes are blocked, and loopback hosts are
  // blocked before the outside http rule. An http page stays external even while on billing.
  const Case cases[] = {
      // Phone and mail links go to the system.
      {"tel", "tel:+4930123", plain, open_externally},
      {"mailto", "mailto:team@kelpa.work", plain, open_externally},
      // Documents made by the page itself.
      {"about:blank", "about:blank", plain, allow},
      {"data", "data:text/html,hi", plain, allow},
      {"blob", "blob:https://kelpa.work/1b2c", plain, allow},
      // The offline page on the local origin.
      {"offline page", "kelpa-app://localhost/offline.html?to=https%3A%2F%2Fkelpa.work", plain,
       allow},
      // Every other scheme.
      {"popover page", "kelpa-app://localhost/index.html", plain, block},
      {"offline page on another host", "kelpa-app://elsewhere/offline.html", plain, block},
      {"file", "file:///etc/passwd", plain, block},
      {"javascript", "javascript:alert(1)", plain, block},
      {"ftp", "ftp://kelpa.work/x", plain, block},
      // The sign-in callback only while a sign-in waits, with any query.
      {"callback while signing in", "http://127.0.0.1:4711/callback?code=x&state=y", signing_in,
       allow},
      {"callback once the sign-in ended", "http://127.0.0.1:4711/callback?code=x", plain, block},
      {"callback on another port", "http://127.0.0.1:4712/callback?code=x", signing_in, block},
      {"callback with another path", "http://127.0.0.1:4711/callback/?code=x", signing_in, block},
      {"callback over https", "https://127.0.0.1:4711/callback", signing_in, block},
      // In-app paths that do not decode.
      {"broken escape", "https://kelpa.work/x%ZZ", plain, block},
      {"not UTF-8", "https://kelpa.work/x%FF", plain, block},
      // The hand-off page once, with the expected code.
      {"hand-off with its code", "https://kelpa.work/auth/desktop?code=c0de&verifier=v", hand_off,
       allow},
      {"hand-off, first code counts", "https://kelpa.work/auth/desktop?code=bad&code=c0de",
       hand_off, block},
      {"hand-off with another code", "https://kelpa.work/auth/desktop?code=other", hand_off, block},
      {"hand-off, none expected", "https://kelpa.work/auth/desktop?code=c0de", plain, block},
      {"below the hand-off page", "https://kelpa.work/auth/desktop/x?code=c0de", hand_off, allow},
      // The web app asks for a Google sign-in, also written with an escape.
      {"google", "https://kelpa.work/auth/google?next=/focus", plain, google_hand_off},
      {"google escaped", "https://kelpa.work/auth/%67oogle", plain, google_hand_off},
      {"google below", "https://kelpa.work/auth/google/x", plain, google_hand_off},
      {"googles is another page", "https://kelpa.work/auth/googles", plain, allow},
      // Integration connect pages go to the browser.
      {"integration connect", "https://kelpa.work/api/integrations/gitlab/connect", plain,
       open_externally},
      {"integration without a name", "https://kelpa.work/api/integrations//connect", plain, allow},
      {"integration, extra segment", "https://kelpa.work/api/integrations/a/b/connect", plain,
       allow},
      // New recordings go to the browser.
      {"new recording", "https://kelpa.work/recordings/new", plain, open_externally},
      {"new recording slash", "https://kelpa.work/recordings/new/", plain, open_externally},
      {"below new recording", "https://kelpa.work/recordings/new/x", plain, allow},
      // Every other in-app page.
      {"in-app page", "https://kelpa.work/focus", plain, allow},
      {"in-app, default port written", "https://kelpa.work:443/meetings/4", plain, allow},
      {"in-app, host in capitals", "https://KELPA.work/focus", plain, allow},
      // Loopback services.
      {"localhost", "https://localhost/x", plain, block},
      {"localhost in capitals", "https://LocalHost:8080/x", plain, block},
      {"localhost with a dot", "https://localhost./x", plain, block},
      {"below localhost", "https://app.localhost/x", plain, block},
      {"127/8", "https://127.1.2.3/x", plain, block},
      {"127 written short", "http://2130706433/x", plain, block},
      {"0/8", "http://0.0.0.0:9000/x", plain, block},
      {"::1", "https://[::1]/x", plain, block},
      {"::", "http://[::]/x", plain, block},
      {"mapped 127", "http://[::ffff:127.0.0.1]/x", plain, block},
      {"not loopback", "https://localhostess.example/x", plain, open_externally},
      {"mapped elsewhere", "http://[::ffff:10.0.0.1]/x", plain, open_externally},
      // Outside http pages.
      {"outside http", "http://example.org/", plain, open_externally},
      {"outside http on billing", "http://pay.example/", on_billing, open_externally},
      // Frame origins.
      {"exact frame origin", "https://pay.example/v3", plain, allow},
      {"wildcard subdomain", "https://m.pay.example/x", plain, allow},
      {"frame origin on another port", "https://pay.example:8443/v3", plain, open_externally},
      {"wildcard on another port", "https://m.pay.example:8443/x", plain, open_externally},
      {"frame origin host in capitals", "https://DOCS.example/d", plain, allow},
      // Outside pages while the web app shows its billing pages.
      {"billing page", "https://bank.example/3ds", on_billing, allow},
      {"billing itself",
       "https://bank.example/3ds",
       {.page_path = "/admin/billing", .page_in_app = true},
       allow},
      {"billings is another page",
       "https://bank.example/3ds",
       {.page_path = "/admin/billings", .page_in_app = true},
       open_externally},
      {"billing path of an outside page",
       "https://bank.example/3ds",
       {.page_path = "/admin/billing", .page_in_app = false},
       open_externally},
      // Every other outside https page.
      {"outside https", "https://example.org/", plain, open_externally},
  };
  // Decision names are compared rather than values, so a mismatch prints both decisions by name.
  for (const Case& c : cases) {
    auto url = util::parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.name;
    NavigationContext context{.base = kBase,
                              .frame_origins = patterns,
                              .page_path = c.situation.page_path,
                              .page_in_app = c.situation.page_in_app,
                              .sign_in_callback = c.situation.callback,
                              .hand_off_code = c.situation.code};
    EXPECT_STREQ(name_of(classify_navigation(*url, context)), name_of(c.expected)) << c.name;
  }
}

// The same loopback URL is allowed under a loopback base and blocked under the https base. The
// in-app check therefore decides before the loopback rule.
TEST(ClassifyNavigation, FollowsTheServiceOrigin) {
  auto url = util::parse_url("http://127.0.0.1:3000/focus");
  ASSERT_TRUE(url);
  // A development service on a loopback origin keeps its pages in the app.
  EXPECT_EQ(classify_navigation(*url, {.base = "http://127.0.0.1:3000"}), allow);
  EXPECT_EQ(classify_navigation(*url, {.base = std::string_view(kBase)}), block);
  // An unreadable callback text matches nothing.
  auto callback = util::parse_url("http://127.0.0.1:4711/callback");
  ASSERT_TRUE(callback);
  // The real callback URL then falls through to the loopback rule and is blocked.
  EXPECT_EQ(classify_navigation(*callback, {.base = kBase, .sign_in_callback = "::not a url"}),
            block);
}

TEST(NavigationHelpers, NextTargetAndHandOffPaths) {
  // Parses the text and asks next_target_path; text that does not parse also gives nullopt.
  auto next_of = [](std::string_view text) {
    auto url = util::parse_url(text);
    return url ? next_target_path(*url) : std::nullopt;
  };
  EXPECT_EQ(next_of("https://kelpa.work/auth/google?next=/focus"), "/focus");
  // The next value is percent-decoded before it is returned.
  EXPECT_EQ(next_of("https://kelpa.work/auth/google?next=%2Fmeetings%2F4"), "/meetings/4");
  // A next that leads to sign-in, or one given twice, gives no target, even when the second is
  // /focus. A missing next gives none either.
  EXPECT_EQ(next_of("https://kelpa.work/auth/google?next=/login"), std::nullopt);
  EXPECT_EQ(next_of("https://kelpa.work/auth/google?next=/login&next=/focus"), std::nullopt);
  EXPECT_EQ(next_of("https://kelpa.work/auth/google"), std::nullopt);

  auto desktop = util::parse_url("https://kelpa.work/auth/desktop?code=1");
  auto outside = util::parse_url("https://other.work/auth/desktop?code=1");
  ASSERT_TRUE(desktop && outside);
  // The hand-off path counts only on the base origin.
  EXPECT_TRUE(is_desktop_hand_off_path(*desktop, kBase));
  EXPECT_FALSE(is_desktop_hand_off_path(*outside, kBase));
}

// Reads the list compiled into the program: seven https patterns, the fifth being a wildcard.
TEST(FrameOrigins, CompiledInListReads) {
  auto patterns = load_frame_origins();
  ASSERT_EQ(patterns.size(), 7u);
  for (const std::string& pattern : patterns) {
    EXPECT_TRUE(pattern.starts_with("https://")) << pattern;
  }
  // The bare domain of a wildcard-only entry is no frame origin.
  auto wildcard = patterns[4];
  ASSERT_TRUE(wildcard.starts_with("https://*."));
  auto bare = util::parse_url("https://" + wildcard.substr(10) + ":8443/");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(is_frame_origin(*bare, patterns));
  // read_frame_origins refuses an object and an array holding a non-string, returning no value for
  // both.
  EXPECT_FALSE(read_frame_origins("{\"a\": 1}").has_value());
  EXPECT_FALSE(read_frame_origins("[1]").has_value());
}

}  // namespace
}  // namespace kelpa::rules
