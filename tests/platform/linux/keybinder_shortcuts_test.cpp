// Without an X11 display (a Wayland session, no display at all) there are no keys to grab.

#include "platform/linux/keybinder_shortcuts.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(KeybinderWithoutX11, RegisteringFailsWithAClearText) {
  // This test program never opens a display.
  KeybinderShortcuts shortcuts;
  EXPECT_FALSE(shortcuts.available());
  auto refused = shortcuts.register_accelerator("Alt+Shift+Space", [](KeyState) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNoKeyGrabs);
  // A text that is no accelerator still says so first.
  auto unparsed = shortcuts.register_accelerator("Alt+Enter", [](KeyState) {});
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error(), "\"Enter\" is not a key name");
  EXPECT_TRUE(shortcuts.unregister_all());
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
