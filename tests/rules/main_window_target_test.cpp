/*
 * Tests main_window_target and its helpers is_quick_bar_path and rewrite_next_pair.
 * main_window_target turns a quick bar URL on the app's origin into the focus page, and rewrites a
 * next parameter that points at the quick bar.
 */
#include "rules/main_window_target.hpp"

#include <gtest/gtest.h>

namespace kelpa::rules {
namespace {

constexpr std::string_view kBase = "https://kelpa.work";

TEST(MainWindowTarget, KeepsTheQuickBarOutOfTheMainWindow) {
  struct Case {
    std::string_view url;
    std::string_view expected;
  };
  // A rewritten quick bar URL loses its query and fragment. A rewritten next is percent-encoded as
  // %2Ffocus while the other pairs keep their text. A next carrying its own query, or starting
  // with //, still counts as the quick bar.
  const Case cases[] = {
      {"https://kelpa.work/quick?window=clear#top", "https://kelpa.work/focus"},
      {"https://kelpa.work/quick/", "https://kelpa.work/focus"},
      {"https://kelpa.work/quickly", "https://kelpa.work/quickly"},
      {"https://kelpa.work/login?a=1&next=/quick&b=x+y#f",
       "https://kelpa.work/login?a=1&next=%2Ffocus&b=x+y#f"},
      {"https://kelpa.work/login?next=/quick?x=1", "https://kelpa.work/login?next=%2Ffocus"},
      {"https://kelpa.work/login?next=//elsewhere/quick", "https://kelpa.work/login?next=%2Ffocus"},
      // Nothing to rewrite: the query stays as it was written.
      {"https://kelpa.work/login?next=/focus&flag", "https://kelpa.work/login?next=/focus&flag"},
      {"https://kelpa.work/login?next=quick", "https://kelpa.work/login?next=quick"},
      // Outside pages are not the main window's business.
      {"https://other.work/quick", "https://other.work/quick"},
      {"https://other.work/x?next=/quick", "https://other.work/x?next=/quick"},
  };
  for (const Case& c : cases) {
    auto url = util::parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(main_window_target(*url, kBase).href(), c.expected) << c.url;
  }
}

TEST(MainWindowTarget, QuickBarPathsAndNextPairs) {
  EXPECT_TRUE(is_quick_bar_path("/quick"));
  EXPECT_TRUE(is_quick_bar_path("/quick?x=1"));
  // Dot segments are resolved before matching, and a trailing slash still matches.
  EXPECT_TRUE(is_quick_bar_path("/a/../quick/"));
  EXPECT_TRUE(is_quick_bar_path("//elsewhere/quick"));
  EXPECT_FALSE(is_quick_bar_path("/quickly"));
  EXPECT_FALSE(is_quick_bar_path("quick"));
  EXPECT_FALSE(is_quick_bar_path(""));
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(rewrite_next_pair({"next", "/quick"}), (Pair{"next", "/focus"}));
  EXPECT_EQ(rewrite_next_pair({"next", "/meetings"}), (Pair{"next", "/meetings"}));
  EXPECT_EQ(rewrite_next_pair({"then", "/quick"}), (Pair{"then", "/quick"}));
}

}  // namespace
}  // namespace kelpa::rules
