/*
 * Checks the web view helpers, each on its own or against a fresh TestApp with a fake desktop.
 * They cover the user agent built from the engine's agent and the program version, local asset
 * URLs on the kelpa-app origin, and the window definitions made for a popout and for the main
 * window. They also cover the base URL following the published server, and bringing a window
 * forward.
 */
#include "window/web_view_window.hpp"

#include <gtest/gtest.h>

#include "shell/window_labels.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::window {
namespace {

// The engine agent the fake registry reports in the build test, and the text every user-agent case
// appends to.
constexpr std::string_view kEngine =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15";

TEST(WebViewUserAgent, EngineAgentThenTheProgramsMajorAndMinor) {
  struct Case {
    const char* name;
    std::string engine;
    std::string version;
    std::string expected;
  };
  const std::string engine(kEngine);
  // Per the cases, only the version's first two dot parts are kept, so "0.4.0" gives "/0.4".
  // Spaces around the engine agent are trimmed, line breaks are dropped from both inputs so their
  // neighbours join, and an empty engine agent leaves no leading space.
  const Case cases[] = {
      {"three parts", engine, "0.4.0", engine + " KelpaDesktop/0.4"},
      {"two parts", engine, "1.2", engine + " KelpaDesktop/1.2"},
      {"one part", engine, "2", engine + " KelpaDesktop/2"},
      {"spaces around the engine's", "  " + engine + " ", "1.2.3", engine + " KelpaDesktop/1.2"},
      {"line breaks anywhere", "Mozilla/5.0\r\nX-Evil: 1", "0.4\n.0",
       "Mozilla/5.0X-Evil: 1 KelpaDesktop/0.4"},
      {"no engine agent", "", "0.4.0", "KelpaDesktop/0.4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_view_user_agent(c.engine, c.version), c.expected) << c.name;
  }
}

TEST(LocalAssetUrl, ResolvesAgainstTheLocalOrigin) {
  EXPECT_EQ(local_asset_url("offline.html?to=x")->href(),
            "kelpa-app://localhost/offline.html?to=x");
  EXPECT_EQ(local_asset_url("/index.html")->href(), "kelpa-app://localhost/index.html");
}

TEST(BuildWebViewWindow, GivesTheHooksTheAgentAndWhatAPopoutAskedFor) {
  testing::TestApp t;
  t.window_registry.set_engine_user_agent(std::string(kEngine));
  shell::PopoutFeatures features;
  features.inner_size = shell::LogicalSize{500, 400};
  auto definition = build_web_view_window(t.app, "popout-1", "about:blank", features);
  EXPECT_EQ(definition.label, "popout-1");
  EXPECT_EQ(definition.url, "about:blank");
  // The TestApp's program version reduces to 0.4 here, appended to the agent the fake registry was
  // given.
  EXPECT_EQ(definition.user_agent, std::string(kEngine) + " KelpaDesktop/0.4");
  EXPECT_FALSE(definition.drag_drop);
  EXPECT_TRUE(definition.hooks.on_navigation && definition.hooks.on_new_window &&
              definition.hooks.on_page_load && definition.hooks.on_download);
  // A requested download of a link is answered true by the hook built for this window.
  EXPECT_TRUE(
      definition.hooks.on_download({shell::DownloadPhase::requested, "https://x/y.pdf", true}));
  // Only a size was asked for: the desktop chooses the position.
  EXPECT_EQ(definition.inner_size, (shell::LogicalSize{500, 400}));
  EXPECT_FALSE(definition.position.has_value());

  // With no popout features, neither size nor position is set on the definition.
  auto plain = build_web_view_window(t.app, std::string(shell::kMainLabel),
                                     "https://kelpa.work/focus", std::nullopt);
  EXPECT_FALSE(plain.inner_size.has_value());
  EXPECT_FALSE(plain.position.has_value());
}

TEST(ReadBaseUrl, FollowsThePublishedServer) {
  testing::TestApp t;
  // With the published state unchanged, the default server is the base.
  EXPECT_EQ(read_base_url(t.app), "https://kelpa.work");
  t.timer->state.with([](app::PublishedState& s) { s.snapshot.server = "https://eu.kelpa.work"; });
  EXPECT_EQ(read_base_url(t.app), "https://eu.kelpa.work");
}

TEST(BringForward, RestoresShowsAndFocuses) {
  testing::TestApp t;
  shell::WindowDefinition definition;
  definition.label = shell::kMainLabel;
  definition.visible = false;
  // Made hidden and then minimized, so each of the three state changes shows in the checks below.
  auto made = t.window_registry.create(definition);
  ASSERT_TRUE(made);
  auto fake = t.window_registry.window(shell::kMainLabel);
  fake->update([](auto& s) { s.minimized = true; });
  bring_forward(**made);
  auto state = fake->state();
  EXPECT_FALSE(state.minimized);
  EXPECT_TRUE(state.visible);
  EXPECT_TRUE(state.focused);
}

}  // namespace
}  // namespace kelpa::window
