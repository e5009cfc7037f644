/*
 * Tests the global-shortcuts keybinder as its sibling test does, except that registration reports
 * its outcome through a callback and the action gets a KeyEvent carrying the key state and the X
 * event's time.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/linux/global_shortcuts/keybinder_shortcuts.hpp"
#include "platform/linux/main_loop.hpp"

// Last: Xlib's macros (None, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(KeybinderAccelerator, FrontEndAcceleratorsBecomeKeyStrings) {
  struct Case {
    const char* accelerator;
    const char* keystring;  // nullptr: refused
  };
  // Same rows as the sibling test: a fixed modifier order without repeats, F1 to F12 only,
  // upper-case letters written lower case, and X names for Quote and Backquote.
  const Case cases[] = {
      {"Alt+Shift+Space", "<Alt><Shift>space"},
      {"CmdOrCtrl+Shift+K", "<Control><Shift>k"},
      {"Super+Alt+F5", "<Super><Alt>F5"},
      {"CmdOrCtrl+Super+Alt+Shift+PageDown", "<Control><Super><Alt><Shift>Page_Down"},
      {"Alt+7", "<Alt>7"},
      {"CmdOrCtrl+Quote", "<Control>apostrophe"},
      {"Alt+Backquote", "<Alt>grave"},
      {"Alt+F12", "<Alt>F12"},
      {"Alt+F13", nullptr},
      {"Alt+F0", nullptr},
      {"Alt+F01", nullptr},
      {"Shift+Alt+K", nullptr},  // modifiers out of order
      {"Alt+Alt+K", nullptr},
      {"Hyper+K", nullptr},
      {"Alt+Enter", nullptr},
      {"Alt+k", nullptr},
      {"Alt+", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto keystring = keybinder_accelerator(c.accelerator);
    if (c.keystring == nullptr) {
      EXPECT_FALSE(keystring.has_value()) << c.accelerator;
    } else {
      ASSERT_TRUE(keystring.has_value()) << c.accelerator << ": " << keystring.error();
      EXPECT_EQ(*keystring, c.keystring);
    }
  }
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }

  // The key grab knows its outcome at once.
  static BindingOutcome bind(
      KeybinderShortcuts& shortcuts, const std::string& accelerator,
      std::function<void(const KeyEvent&)> action = [](const KeyEvent&) {}) {
    // This placeholder is returned only if the outcome callback never runs, so a missing answer
    // fails the test instead of passing unseen.
    BindingOutcome out = std::unexpected(ShortcutRefusal{"no outcome", false});
    // The callback writes into out by reference, so it has to run before bind returns.
    shortcuts.register_accelerator(accelerator, std::move(action),
                                   [&](BindingOutcome outcome) { out = std::move(outcome); });
    return out;
  }
};

TEST_F(ShortcutTest, PressingTheKeysRunsTheAction) {
  KeybinderShortcuts shortcuts;
  int pressed = 0;
  std::uint32_t time = 0;
  ASSERT_TRUE(bind(shortcuts, "Alt+Shift+Space", [&](const KeyEvent& key) {
    if (key.state == KeyState::pressed) ++pressed;
    // time is taken from every event, pressed or not; the check below only needs it to be nonzero.
    time = key.activation.time;
  }));
  ASSERT_EQ(std::system("xdotool key alt+shift+space"), 0);
  EXPECT_TRUE(kelpa::testing::serve_until([&] { return pressed == 1; }));
  // The X event's own time, for the window the press shows.
  EXPECT_NE(time, 0u);

  // After unregister_all the same keys must no longer reach the action, which the short run of the
  // loop below gives time to show.
  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_EQ(std::system("xdotool key alt+shift+space"), 0);
  kelpa::testing::serve_during(std::chrono::milliseconds(50));
  EXPECT_EQ(pressed, 1);
}

TEST_F(ShortcutTest, CombinationHeldByAnotherProgramIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XStringToKeysym("k"));
  XGrabKey(other, k, ControlMask | ShiftMask, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  // XSync makes the server apply the other connection's grab before this program asks for
  // Ctrl+Shift+K.
  XSync(other, False);

  KeybinderShortcuts shortcuts;
  EXPECT_TRUE(shortcuts.available());
  auto refused = bind(shortcuts, "CmdOrCtrl+Shift+K");
  ASSERT_FALSE(refused.has_value());
  // The refusal's reason is compared word for word, as is the parser's message for a key name it
  // does not know.
  EXPECT_EQ(refused.error().reason,
            "the desktop refused the key combination; another program may hold it");
  auto unparsed = bind(shortcuts, "Alt+Enter");
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error().reason, "\"Enter\" is not a key name");
  // J is not grabbed elsewhere, so binding it still succeeds after the refusals.
  EXPECT_TRUE(bind(shortcuts, "CmdOrCtrl+Shift+J"));
  XCloseDisplay(other);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
