/*
 * Checks the build's fixed configuration: the content security policy, the AppContext constants,
 * the single window's settings, the plugin sections, the updater key check and semantic version
 * parsing. Each test builds a fresh context with build_app_context and compares it against
 * literals. Changing any of these constants therefore means changing the matching expectation
 * here.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

namespace kelpa::app {
namespace {

TEST(AppConfig, ContentSecurityPolicyText) {
  EXPECT_EQ(build_content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; "
            "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");
  const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='", "'sha256-CCC='"};
  // Extra hashes are appended to script-src after 'self' in the order given, and they leave every
  // other directive unchanged.
  EXPECT_EQ(build_content_security_policy(hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='; "
            "style-src 'self'; "
            "img-src 'self' data:; font-src 'self'; connect-src 'none'; object-src 'none'; "
            "base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  // The context carries the policy built with no hashes.
  EXPECT_EQ(build_app_context().config.content_security_policy, build_content_security_policy());
}

TEST(AppConfig, TheContextHoldsTheBuildsConstants) {
  const AppContext ctx = build_app_context();
  const AppConfig& c = ctx.config;
  EXPECT_EQ(c.identifier, "work.kelpa.timer");
  EXPECT_EQ(c.product_name, "Kelpa Timer");
  EXPECT_EQ(c.version, "0.4.0");
  EXPECT_EQ(ctx.package.name, "Kelpa Timer");
  EXPECT_EQ(ctx.package.version, (SemanticVersion{0, 4, 0}));
  EXPECT_EQ(ctx.package.version_text, "0.4.0");
  EXPECT_EQ(ctx.package.description, "Kelpa Timer: your Kelpa timer in the menu bar");
  EXPECT_EQ(ctx.package.package_name, "kelpa-timer");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));

  ASSERT_EQ(c.windows.size(), 1u);
  // The only window is labelled popover. It is hidden, undecorated, fixed at 340 by 560, and kept
  // on top across workspaces without a taskbar entry.
  const WindowConfig* w = find_window_config(c, "popover");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->create);
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->width, 340);
  EXPECT_EQ(w->height, 560);
  EXPECT_EQ(w->title, "Kelpa Timer");
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->decorations);
  EXPECT_FALSE(w->resizable);
  EXPECT_FALSE(w->maximizable);
  EXPECT_FALSE(w->minimizable);
  EXPECT_TRUE(w->closable);
  EXPECT_FALSE(w->focus);
  EXPECT_TRUE(w->always_on_top);
  EXPECT_TRUE(w->visible_on_all_workspaces);
  EXPECT_TRUE(w->skip_taskbar);
  EXPECT_FALSE(w->transparent);
  EXPECT_TRUE(w->shadow);
  EXPECT_FALSE(w->user_agent);
  EXPECT_EQ(find_window_config(c, "main"), nullptr);
}

TEST(AppConfig, FacilitySections) {
  const AppConfig c = build_app_context().config;
  // deep-link registers exactly one desktop scheme.
  EXPECT_EQ(c.plugins.at("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["kelpa"]}})"));
  const auto& updater = c.plugins.at("updater");
  // updater has exactly three members: a single endpoint, pubkey and windows.
  ASSERT_EQ(updater.size(), 3u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0].get<std::string>();
  EXPECT_EQ(endpoint,
            std::string(kServiceOrigin) +
                "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}");
  // Pinning the length at 98 makes any change to kServiceOrigin or to the query template show up
  // here.
  EXPECT_EQ(endpoint.size(), 98u);
  EXPECT_TRUE(updater.at("pubkey").is_string());
  EXPECT_EQ(updater.at("windows"), nlohmann::json::parse(R"({"installMode":"passive"})"));
}

TEST(AppConfig, UpdaterKeyMustHaveSomethingBesidesWhiteSpace) {
  struct Case {
    nlohmann::json pubkey;
    // A key counts only when it is a string with at least one character that is not white space. A
    // non-breaking space alone does not count, while spaces around real text are allowed. null, a
    // number or a missing updater section give no key.
    bool starts;
  } cases[] = {
      {"", false}, {" \t\r\n", false},     {"\xc2\xa0", false}, {nullptr, false},
      {42, false}, {"UldTZWNyZXQ=", true}, {"  UldT  ", true},
  };
  for (const auto& c : cases) {
    AppConfig config = build_app_context().config;
    // Each case edits its own fresh copy, so an earlier case cannot leak into the next.
    config.plugins["updater"]["pubkey"] = c.pubkey;
    EXPECT_EQ(updater_public_key(config).has_value(), c.starts) << c.pubkey.dump();
  }
  AppConfig no_section = build_app_context().config;
  no_section.plugins.erase("updater");
  EXPECT_FALSE(updater_public_key(no_section));
}

TEST(AppConfig, SemanticVersionText) {
  EXPECT_EQ(parse_semantic_version("0.4.0"), (SemanticVersion{0, 4, 0}));
  EXPECT_EQ(parse_semantic_version("12.30.7"), (SemanticVersion{12, 30, 7}));
  // Exactly three dot-separated non-negative integers with nothing around them: no prefix, sign,
  // trailing space, empty part or fourth part.
  for (const char* bad : {"", "0.4", "0.4.0.1", "v0.4.0", "0.-4.0", "0.4.0 ", "0..0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

}  // namespace
}  // namespace kelpa::app
