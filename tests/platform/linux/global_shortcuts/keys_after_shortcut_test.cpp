#include "platform/linux/global_shortcuts/keys_after_shortcut.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(KeysAfterShortcut, TheKeysHeldGoToTheWindowShownOnceItHasTheFocusOrTheHoldIsOver) {
  using keys_after_shortcut::HoldStep;
  struct Case {
    const char* what;
    keys_after_shortcut::HoldState state;
    HoldStep step;
  };
  const Case cases[] = {
      {"no window shown for the shortcut (it hid one)", {}, HoldStep::drop},
      {"the window on its way", {.claimed = true}, HoldStep::keep},
      {"the window focused", {.claimed = true, .window_focused = true}, HoldStep::give},
      {"the window never focused", {.claimed = true, .timed_out = true}, HoldStep::give},
      {"the window hidden again before its focus came",
       {.claimed = true, .window_gone = true},
       HoldStep::drop},
      {"the window hidden again at the hold's end",
       {.claimed = true, .window_gone = true, .timed_out = true},
       HoldStep::drop},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_after_shortcut::next_step(c.state), c.step) << c.what;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
