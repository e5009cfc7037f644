// Without an X11 display (a Wayland session, no display at all) there are no keys to grab.

#include "platform/linux/global_shortcuts/keybinder_shortcuts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(KeybinderWithoutX11, RegisteringFailsWithAClearText) {
  // This test program never opens a display.
  KeybinderShortcuts shortcuts;
  EXPECT_FALSE(shortcuts.available());
  std::vector<BindingOutcome> outcomes;
  auto keep = [&](BindingOutcome outcome) { outcomes.push_back(outcome); };
  shortcuts.register_accelerator(
      "Alt+Shift+Space", [](const KeyEvent&) {}, keep);
  // A text that is no accelerator still says so first.
  shortcuts.register_accelerator(
      "Alt+Enter", [](const KeyEvent&) {}, keep);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].error().reason, kNoKeyGrabs);
  EXPECT_EQ(outcomes[1].error().reason, "\"Enter\" is not a key name");
  EXPECT_TRUE(shortcuts.unregister_all());
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
