// The quick bar in the real program on an X server of its own, driven with xdotool as a user
// would: the shortcut shows and hides it, a `<select>` list inside it keeps it, a focus that
// goes to another window hides it, and a combination another X client holds is refused. Where
// the session bus has a desktop shortcut service (a portal of our own), that service holds the
// shortcut instead.

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_shortcuts_portal.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/time_scale.hpp"

// Last: Xlib's macros (None, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;

// True when `node` or anything below it is a status banner holding an element named `name`.
bool has_status_with(AtspiAccessible* node, std::string_view name, bool in_status = false,
                     int depth = 0) {
  if (node == nullptr || depth > 60) return false;
  bool found = false;
  if (in_status) {
    gchar* own = atspi_accessible_get_name(node, nullptr);
    found = own != nullptr && std::string_view(own) == name;
    g_free(own);
  }
  in_status = in_status || atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_STATUS_BAR;
  int children = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; !found && i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    found = has_status_with(child, name, in_status, depth + 1);
    if (child != nullptr) g_object_unref(child);
  }
  return found;
}

// True when a window of the program shows a status banner with an element named `name`, read
// through the accessibility bus as a screen reader would.
bool program_shows_status_with(std::string_view name) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  bool found = false;
  int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; !found && i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    gchar* own = atspi_accessible_get_name(app, nullptr);
    if (own != nullptr && std::string_view(own) == "kelpa-timer")
      found = has_status_with(app, name);
    g_free(own);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

class QuickBarProgramTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    std::string problem;
    wm_ = start_window_manager(&problem);
    ASSERT_NE(wm_, nullptr) << problem;
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(wm_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The quick bar's X window (visible or not), or "".
  static std::string bar_window() {
    const auto ids = windows_named("^Kelpa quick bar$", true);
    if (ids.empty()) return {};
    return ids.front();
  }
  static bool bar_visible() { return !windows_named("^Kelpa quick bar$").empty(); }
  // True while a client other than this test holds the keyboard (an open list does).
  bool keyboard_held_by_another_client() {
    int grabbed = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                GrabModeAsync, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return grabbed == AlreadyGrabbed;
  }
  static void keys(const std::string& chord) {
    ASSERT_EQ(std::system(("xdotool key " + chord).c_str()), 0);
  }

  GSubprocess* program_ = nullptr;
  GSubprocess* wm_ = nullptr;
  Display* display_ = nullptr;
};

TEST_F(QuickBarProgramTest, TheShortcutShowsAndHidesTheBarAndOnlyARealFocusChangeHidesIt) {
  store_session();
  program_ = launch();
  ASSERT_NE(program_, nullptr);
  // Signed in: the bar is built hidden at start with the service's quick page.
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/quick", 1, 20s));
  EXPECT_FALSE(bar_visible());
  std::string bar = bar_window();

  // The shortcut shows it centred on the 1280×800 screen, its top at 22 % of the height.
  keys("alt+shift+space");
  ASSERT_TRUE(eventually(bar_visible));
  Geometry shown = geometry(bar);
  EXPECT_EQ(shown.width, 680);
  EXPECT_EQ(shown.height, 72);
  EXPECT_EQ(shown.x, 300);
  EXPECT_EQ(shown.y, 176);
  std::string state = run_tool("xprop -id " + bar + " _NET_WM_STATE");
  for (const char* flag : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    EXPECT_NE(state.find(flag), std::string::npos) << flag << " in " << state;
  }
  // On every workspace: the window manager puts it on the desktop "all".
  EXPECT_NE(run_tool("xprop -id " + bar + " _NET_WM_DESKTOP").find("= 4294967295"),
            std::string::npos);
  // The page was kept: it was loaded once, at start.
  EXPECT_EQ(service().requests_to("GET", "/quick").size(), 1u);
  fs::create_directories(kArtefacts);
  std::this_thread::sleep_for(1s);  // let the page paint for the picture
  run_tool("import -window root " + (kArtefacts / "quick-bar.png").string());

  // Pressed again: hidden.
  keys("alt+shift+space");
  ASSERT_TRUE(eventually([] { return !bar_visible(); }));
  keys("alt+shift+space");
  ASSERT_TRUE(eventually(bar_visible));

  // The kind picker's list opens as a window of its own and takes the input: the bar stays
  // while it is open, past the grace a lost focus waits, and after the pick, once the focus is
  // back on the bar (from then on no earlier loss of it can hide the bar).
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(shown.x + 80) + " " +
                         std::to_string(shown.y + 36) + " click 1")
                            .c_str()),
            0);
  ASSERT_TRUE(eventually([&] { return keyboard_held_by_another_client(); }));
  // Time for a wrong hide to happen while the list holds the input.
  std::this_thread::sleep_for(kelpa::testing::scaled(1s));
  keys("Down Return");
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/quick/picked", 1, 20s));
  EXPECT_EQ(service().requests_to("GET", "/quick/picked")[0].query_value("kind"), "note");
  EXPECT_TRUE(bar_visible());
  ASSERT_TRUE(eventually([&] {
    return !keyboard_held_by_another_client() && run_tool("xdotool getactivewindow") == bar;
  }));
  EXPECT_TRUE(bar_visible());

  // Another program's window takes the focus: the bar hides.
  Window other =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(display_, other);
  XSync(display_, False);
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(other)).c_str()), 0);
  EXPECT_TRUE(eventually([] { return !bar_visible(); }));
  XDestroyWindow(display_, other);
  XSync(display_, False);
}

TEST_F(QuickBarProgramTest, ACombinationAnotherClientHoldsIsRefusedAndTheProgramGoesOn) {
  // Another X client holds Alt+Shift+Space before the program starts.
  KeyCode space = XKeysymToKeycode(display_, XStringToKeysym("space"));
  XGrabKey(display_, space, Mod1Mask | ShiftMask, DefaultRootWindow(display_), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display_, False);
  store_session();
  // The full popover instead of its mini bar.
  write_settings({{"mini", false}});
  program_ = launch();
  ASSERT_NE(program_, nullptr);
  // Start-up goes on: the bar is built, and the popover shows the shortcut problem's banner
  // (the only banner with "Change"; its words are checked where the text is made).
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  ASSERT_EQ(atspi_init(), 0);
  EXPECT_TRUE(eventually([] { return program_shows_status_with("Change"); }, 30s));
  fs::create_directories(kArtefacts);
  run_tool("import -window root " + (kArtefacts / "quick-bar-refused.png").string());
  // The keys go to the client that holds them, not to the program.
  keys("alt+shift+space");
  XEvent pressed;
  EXPECT_TRUE(eventually([&] { return XCheckTypedEvent(display_, KeyPress, &pressed) != 0; }));
  EXPECT_FALSE(bar_visible());
  EXPECT_NE(g_subprocess_get_identifier(program_), nullptr) << "the program ended";
}

TEST_F(QuickBarProgramTest, TheDesktopsShortcutServiceHoldsTheConfiguredShortcut) {
  fake_desktop::FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  store_session();
  write_settings({{"shortcut", "CmdOrCtrl+Alt+K"}});
  program_ = launch();
  ASSERT_NE(program_, nullptr);
  ASSERT_TRUE(portal.wait_for_bound(1));
  const auto bound = portal.bound()[0];
  EXPECT_EQ(bound.preferred_trigger, "CTRL+ALT+k");
  EXPECT_EQ(portal.registered_app_ids(), std::vector<std::string>{"work.kelpa.timer"});
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  EXPECT_FALSE(bar_visible());
  // The desktop tells of a press: the bar shows; of another: it hides.
  portal.press(bound);
  ASSERT_TRUE(eventually(bar_visible));
  portal.press(bound);
  EXPECT_TRUE(eventually([] { return !bar_visible(); }));
}

TEST_F(QuickBarProgramTest, AShortcutServiceThatRefusesIsSaidOnceAndTheProgramGoesOn) {
  fake_desktop::FakeShortcutsPortal portal(fake_desktop::FakeShortcutsPortal::Answer::refuse);
  ASSERT_TRUE(portal.start());
  store_session();
  write_settings({{"mini", false}});
  program_ = launch({}, {}, G_SUBPROCESS_FLAGS_STDERR_PIPE);
  ASSERT_NE(program_, nullptr);
  auto errors = ErrorLines::read_from(program_);
  const std::string said =
      "Kelpa Timer couldn't use Alt+Shift+Space for the quick bar (the desktop's shortcut "
      "service refused it). Pick another shortcut.";
  ASSERT_TRUE(eventually([&] { return errors->count(said) > 0; }, 60s));
  // Start-up goes on: the bar is built, and the popover shows the shortcut's problem.
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  ASSERT_EQ(atspi_init(), 0);
  EXPECT_TRUE(eventually([] { return program_shows_status_with("Change"); }, 30s));
  EXPECT_EQ(errors->count(said), 1u);
  EXPECT_NE(g_subprocess_get_identifier(program_), nullptr) << "the program ended";
}

}  // namespace
}  // namespace kelpa::desktop_tests
