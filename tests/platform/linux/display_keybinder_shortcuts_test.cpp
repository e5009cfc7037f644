/*
 * Tests the turning of front-end accelerator strings into keybinder key strings, then, on a real X
 * display, that a bound combination runs its action when pressed, stops after unregister_all, and
 * is refused when another X client already grabs it.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/linux/keybinder_shortcuts.hpp"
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
  // The rows fix the rules: modifiers come in the order CmdOrCtrl, Super, Alt, Shift, each at most
  // once; only F1 to F12 are function keys; a letter must be upper case and is written lower case;
  // Quote and Backquote take their X names.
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
  // gtk_init_check fails when no X display can be opened, so each test here stops at once in that
  // case.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
};

TEST_F(ShortcutTest, PressingTheKeysRunsTheAction) {
  KeybinderShortcuts shortcuts;
  int pressed = 0;
  ASSERT_TRUE(shortcuts.register_accelerator("Alt+Shift+Space", [&](KeyState state) {
    if (state == KeyState::pressed) ++pressed;
  }));
  // xdotool sends the keys through the X server, and serve_until runs the main loop so the grabbed
  // press can reach the action.
  ASSERT_EQ(std::system("xdotool key alt+shift+space"), 0);
  EXPECT_TRUE(kelpa::testing::serve_until([&] { return pressed == 1; }));

  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_EQ(std::system("xdotool key alt+shift+space"), 0);
  // A short run of the loop gives a press that stayed bound the chance to be counted.
  kelpa::testing::serve_during(std::chrono::milliseconds(50));
  EXPECT_EQ(pressed, 1);
}

TEST_F(ShortcutTest, CombinationHeldByAnotherProgramIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XStringToKeysym("k"));
  XGrabKey(other, k, ControlMask | ShiftMask, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  // XSync makes the server apply the other connection's grab before this program asks for the same
  // keys.
  XSync(other, False);

  KeybinderShortcuts shortcuts;
  EXPECT_TRUE(shortcuts.available());
  auto refused = shortcuts.register_accelerator("CmdOrCtrl+Shift+K", [](KeyState) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "the desktop refused the key combination; another program may hold it");
  auto unparsed = shortcuts.register_accelerator("Alt+Enter", [](KeyState) {});
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error(), "\"Enter\" is not a key name");
  // A refused combination leaves the object able to bind another one.
  EXPECT_TRUE(shortcuts.register_accelerator("CmdOrCtrl+Shift+J", [](KeyState) {}));
  XCloseDisplay(other);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
