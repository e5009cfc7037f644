#include "window/app_menu.hpp"

#include <gtest/gtest.h>

#include "window/window_fixture.hpp"

namespace kelpa::window {
namespace {

class AppMenu : public WindowFixture, public ::testing::Test {
 protected:
  std::shared_ptr<fake_platform::FakeWindow> make_main() {
    shell::WindowDefinition definition;
    definition.label = shell::kMainLabel;
    (void)t.window_registry.create(definition);
    return t.window_registry.window(shell::kMainLabel);
  }
  double zoom() { return t.timer->zoom.copy(); }
};

TEST_F(AppMenu, IdsActOnTheMainWebView) {
  auto main = make_main();
  handle_app_menu(t.app, "menu-back");
  handle_app_menu(t.app, "menu-forward");
  handle_app_menu(t.app, "menu-reload");
  EXPECT_EQ(main->state().scripts,
            (std::vector<std::string>{"history.back()", "history.forward()"}));
  EXPECT_EQ(main->state().reloads, 1);
  handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_DOUBLE_EQ(*main->state().zoom, 1.1);
  handle_app_menu(t.app, "menu-zoom-reset");
  EXPECT_EQ(*main->state().zoom, 1.0);
  handle_app_menu(t.app, "open_main");  // the tray's, not ours
  handle_app_menu(t.app, "menu-zoom");
  EXPECT_EQ(main->count("set_zoom"), 2U);
  EXPECT_TRUE(t.failure_lines().empty());
}

TEST_F(AppMenu, WithoutAMainWindowNothingHappens) {
  handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_EQ(zoom(), 1.0);
  EXPECT_TRUE(t.failure_lines().empty());
}

TEST_F(AppMenu, ZoomStopsAtItsLimits) {
  auto main = make_main();
  for (int i = 0; i < 19; ++i) handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_LT(zoom(), 3.0);
  handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_EQ(zoom(), 3.0);
  handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_EQ(zoom(), 3.0);
  int steps = 0;
  while (zoom() > 0.5 && steps < 100) {
    handle_app_menu(t.app, "menu-zoom-out");
    ++steps;
  }
  EXPECT_EQ(zoom(), 0.5);
  EXPECT_GE(steps, 25);
  handle_app_menu(t.app, "menu-zoom-reset");
  EXPECT_EQ(zoom(), 1.0);
  EXPECT_EQ(main->state().zoom, 1.0);
}

TEST_F(AppMenu, AFailedActionIsOneLineAndTheZoomIsKept) {
  auto main = make_main();
  main->fail("reload", "the page is gone");
  main->fail("set_zoom", "refused");
  handle_app_menu(t.app, "menu-reload");
  handle_app_menu(t.app, "menu-zoom-in");
  EXPECT_EQ(t.failure_lines(),
            (std::vector<std::string>{"Kelpa Timer couldn't do menu-reload: the page is gone",
                                      "Kelpa Timer couldn't do menu-zoom-in: refused"}));
  EXPECT_DOUBLE_EQ(zoom(), 1.1);
}

}  // namespace
}  // namespace kelpa::window
