/*
 * Checks how parse_deep_link reads a kelpa URL into an Open or QuickBar link, and how
 * on_deep_link_event turns a JSON payload into window calls, recorded by TestApp.
 */
#include "deeplink/deep_link.hpp"

#include <gtest/gtest.h>

#include "support/test_app/test_app.hpp"

namespace kelpa::deeplink {
namespace {

using testing::WindowCall;

struct LinkCase {
  std::string_view link;
  std::optional<DeepLink> expected;
};

// The scheme is case-insensitive, but the host and parameter names are not. The path must be empty
// or "/". The first path parameter is used, whatever later ones say. It must start with one "/"
// and not name /login or /oauth/authorize. A + becomes %20, _rsc is dropped, and quick-bar ignores
// its query.
TEST(ParseDeepLink, OpenAndQuickBarLinks) {
  const LinkCase cases[] = {
      {"kelpa://open?path=/focus", Open{"/focus"}},
      {"kelpa://open?path=%2Fmeetings%2F42", Open{"/meetings/42"}},
      {"kelpa://open/?path=/focus", Open{"/focus"}},
      {"KELPA://open?path=/focus", Open{"/focus"}},
      {"kelpa://OPEN?path=/focus", std::nullopt},
      {"kelpa://open/x?path=/focus", std::nullopt},
      {"kelpa:open?path=/focus", std::nullopt},
      {"kelpa://open", std::nullopt},
      {"kelpa://open?path=", std::nullopt},
      {"kelpa://open?path=focus", std::nullopt},
      {"kelpa://open?path=/login", std::nullopt},
      {"kelpa://open?path=/oauth/authorize", std::nullopt},
      {"kelpa://open?path=//elsewhere", std::nullopt},
      {"kelpa://open?path=/a+b", Open{"/a%20b"}},
      {"kelpa://open?path=/focus&path=/login", Open{"/focus"}},
      {"kelpa://open?path=/login&path=/focus", std::nullopt},
      {"kelpa://open?path=%2Fx%3F_rsc%3D1%26tab%3Dnotes", Open{"/x?tab=notes"}},
      {"kelpa://open?Path=/focus", std::nullopt},
      {"kelpa://quick-bar", QuickBar{}},
      {"kelpa://quick-bar/?path=/focus", QuickBar{}},
      {"kelpa://quickbar", std::nullopt},
      {"https://open?path=/focus", std::nullopt},
  };
  for (const LinkCase& c : cases) {
    auto url = util::parse_url(c.link);
    // Every link must parse as a URL, so a nullopt comes from parse_deep_link itself.
    ASSERT_TRUE(url.has_value()) << c.link;
    EXPECT_EQ(parse_deep_link(*url), c.expected) << c.link;
  }
}

// A refused link is skipped and the rest run in order. An element that is not a URL or not text,
// or a payload that is not a JSON array, stops every call.
TEST(DeepLinkEvent, HandlesEveryLinkInOrderOrNoneAtAll) {
  struct EventCase {
    std::string_view name;
    std::string_view payload;
    std::vector<WindowCall> calls;
  };
  const WindowCall focus{"open_main_path", {{"path", "/focus"}}};
  const WindowCall quick_bar{"open_quick_bar", nullptr};
  const EventCase cases[] = {
      {"two links", R"(["kelpa://open?path=/focus", "kelpa://quick-bar"])", {focus, quick_bar}},
      {"refused link among good ones",
       R"(["kelpa://open?path=/login", "kelpa://open?path=/focus"])",
       {focus}},
      {"an element that is no URL", R"(["kelpa://open?path=/focus", "not a url"])", {}},
      {"an element that is no text", R"(["kelpa://open?path=/focus", 7])", {}},
      {"not an array", R"("kelpa://open?path=/focus")", {}},
      {"not JSON", "kelpa://open?path=/focus", {}},
      {"empty array", "[]", {}},
  };
  for (const EventCase& c : cases) {
    // A fresh TestApp per case, so recorded calls never accumulate.
    testing::TestApp t;
    on_deep_link_event(t.app, std::string(c.payload));
    EXPECT_EQ(t.window_operations.calls(), c.calls) << c.name;
  }
}

}  // namespace
}  // namespace kelpa::deeplink
