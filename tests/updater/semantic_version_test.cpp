/*
 * Tests parse_version, is_newer and version_text. Only versions above the running 0.4.0 count as
 * newer, pre-release and build parts order as the listed sequence requires, and only strict texts
 * parse and print back unchanged.
 */
#include "updater/semantic_version.hpp"

#include <gtest/gtest.h>

namespace kelpa::updater {
namespace {

TEST(SemanticVersion, OnlyHigherVersionsAreNewerThanTheRunningOne) {
  struct Case {
    const char* offered;
    bool newer;
  };
  // A pre-release of 0.4.1 ranks above 0.4.0, while one of 0.4.0 ranks below it. Build metadata
  // ranks 0.4.0+build.2 above plain 0.4.0.
  const Case cases[] = {
      {"0.4.1", true},  {"0.4.1-beta.1", true},  {"0.5.0", true},
      {"1.0.0", true},  {"0.4.0+build.2", true}, {"0.4.0", false},
      {"0.3.9", false}, {"0.4.0-beta.1", false}, {"0.0.1", false},
  };
  auto running = parse_version("0.4.0");
  ASSERT_TRUE(running);
  for (const auto& c : cases) {
    auto offered = parse_version(c.offered);
    ASSERT_TRUE(offered) << c.offered;
    EXPECT_EQ(is_newer(*offered, *running), c.newer) << c.offered;
  }
}

TEST(SemanticVersion, PreReleasesOrderAsTheRulesSay) {
  // Each entry must be strictly newer than the one before it. Numeric identifiers compare as
  // numbers, so beta.2 comes before beta.11, and the last entry has the largest 64-bit unsigned
  // major.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",
                             "1.0.0+2",     "1.0.1",         "18446744073709551615.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    auto lower = parse_version(ascending[i - 1]);
    auto higher = parse_version(ascending[i]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_TRUE(is_newer(*higher, *lower)) << ascending[i] << " > " << ascending[i - 1];
    EXPECT_FALSE(is_newer(*lower, *higher)) << ascending[i - 1];
  }
}

TEST(SemanticVersion, OnlyStrictTextsParseAndComeBackTheSame) {
  for (const char* good : {"0.4.0", "10.20.30", "1.0.0-rc.1+build.5", "1.0.0-x-y.0a"}) {
    auto v = parse_version(good);
    ASSERT_TRUE(v) << good;
    EXPECT_EQ(version_text(*v), good);
  }
  // Refused: missing or extra parts, leading zeros, empty identifiers, whitespace, path
  // characters, non-ASCII, and a major one past the 64-bit maximum.
  for (const char* bad :
       {"", "v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0+",
        "1.0.0-a..b", " 1.0.0", "1.0.0\n", "1.0.0/../x", "1.0.0-ä", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace kelpa::updater
