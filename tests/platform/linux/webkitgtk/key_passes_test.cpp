/*
 * Tests KeysSeen, which remembers recent first-pass key events so that had() can recognise the
 * second pass. Only an event equal in all five fields matches, so a release, a later time or
 * another modifier state does not. Once kKept newer events are added, the oldest is dropped.
 */
#include "platform/linux/webkitgtk/key_passes.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop {
namespace {

using key_passes::KeySeen;

TEST(KeyPasses, ASecondPassIsTheSameKeyAtTheSameTimeAmongTheLatestFirstPasses) {
  key_passes::KeysSeen seen;
  const KeySeen a_pressed{GDK_KEY_PRESS, 1000, 38, 0, GDK_KEY_a};
  seen.add(a_pressed);
  struct Case {
    const char* what;
    KeySeen key;
    bool second_pass;
  };
  const Case cases[] = {
      {"the key handed back", a_pressed, true},
      {"its release", {GDK_KEY_RELEASE, 1000, 38, 0, GDK_KEY_a}, false},
      {"the same key typed again", {GDK_KEY_PRESS, 1090, 38, 0, GDK_KEY_a}, false},
      {"with Shift", {GDK_KEY_PRESS, 1000, 38, GDK_SHIFT_MASK, GDK_KEY_A}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(seen.had(c.key), c.second_pass) << c.what;

  // The oldest is forgotten once enough newer keys came.
  for (guint32 t = 1; t <= key_passes::KeysSeen::kKept; ++t)
    seen.add({GDK_KEY_PRESS, 1000 + t, 39, 0, GDK_KEY_s});
  // Adding kKept presses at times 1001 onward pushes the first press out, while the earliest of
  // them, at 1001, is still kept.
  EXPECT_FALSE(seen.had(a_pressed));
  EXPECT_TRUE(seen.had({GDK_KEY_PRESS, 1001, 39, 0, GDK_KEY_s}));
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
