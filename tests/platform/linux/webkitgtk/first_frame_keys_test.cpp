/*
 * Table test of first_frame_keys::holds. A first pass is held while the page's next frame is
 * awaited or while an earlier key is still held. It is not held on the engine's second pass, or
 * while a held key is being given.
 */
#include "platform/linux/webkitgtk/first_frame_keys.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(FirstFrameKeys, AFirstPassWaitsWhileTheFrameDoesOrAnEarlierKeyStillWaits) {
  struct Case {
    const char* what;
    first_frame_keys::KeyHoldState state;
    bool held;
  };
  const Case cases[] = {
      {"before the page's next frame", {.waiting = true}, true},
      {"after it, with earlier keys not yet given", {.any_held = true}, true},
      {"after it, nothing held", {}, false},
      {"the engine's second pass", {.second_pass = true, .waiting = true}, false},
      {"a held key being given", {.giving = true, .waiting = true, .any_held = true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(first_frame_keys::holds(c.state), c.held) << c.what;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
