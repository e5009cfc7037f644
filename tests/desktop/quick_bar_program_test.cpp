// The quick bar in the real program on an X server of its own, driven with xdotool as a user
// would: the shortcut shows and hides it, a `<select>` list inside it keeps it, a focus that
// goes to another window hides it, and a combination another X client holds is refused. On a
// Wayland session a desktop shortcut service on the session bus (a portal of our own) holds the
// shortcut instead, and one that fails gives way to the key grab. The bar takes the keyboard
// and every key when it opens, also under a window manager that guards the focus (mutter), and
// shows the offline page while the service is out of reach.

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include <X11/Xatom.h>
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
    wm_ = start_window_manager(&problem, window_manager());
    ASSERT_NE(wm_, nullptr) << problem;
  }

  virtual std::vector<const char*> window_manager() const { return {"openbox", "--sm-disable"}; }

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
  static void type(const std::string& text) {
    ASSERT_EQ(std::system(("xdotool type --delay 60 '" + text + "'").c_str()), 0);
  }
  static bool bar_has_focus() {
    const std::string bar = bar_window();
    return !bar.empty() && run_tool("xdotool getactivewindow 2>/dev/null") == bar;
  }
  // The field's text as the bar's page told it, after the first `told` tellings; "" for none.
  // Typing only adds to it, and tellings a moment apart come on connections of their own, in
  // any order: the longest is the latest.
  std::string typed_after(std::size_t told) {
    auto requests = service().requests_to("GET", "/quick/typed");
    std::string text;
    for (std::size_t i = told; i < requests.size(); ++i) {
      std::string told_text = requests[i].query_value("text").value_or("");
      if (told_text.size() > text.size()) text = std::move(told_text);
    }
    return text;
  }
  std::size_t typed_so_far() { return service().requests_to("GET", "/quick/typed").size(); }
  // Types `text` into the bar once it has the focus; false (with what arrived) when the bar got
  // no focus or not every key.
  ::testing::AssertionResult types_into_bar(const std::string& text) {
    if (!eventually(bar_has_focus, std::chrono::seconds(10)))
      return ::testing::AssertionFailure()
             << "the bar (" << bar_window() << ") did not get the focus; the active window is "
             << run_tool("xdotool getactivewindow getwindowname 2>&1") << ", the focus in "
             << run_tool("xdotool getwindowfocus 2>&1");
    const std::size_t told = typed_so_far();
    type(text);
    if (eventually([&] { return typed_after(told) == text; }, std::chrono::seconds(10)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bar's field got \"" << typed_after(told) << "\"";
  }
  // Signed in, the program started with its bar built hidden and the bar's page in (keys typed
  // before that have no page to go to).
  void launch_with_bar_loaded() {
    store_session();
    program_ = launch();
    ASSERT_NE(program_, nullptr);
    ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
    ASSERT_TRUE(service().wait_for_requests_to("GET", "/quick/loaded", 1, 20s))
        << "the bar's page was asked for " << service().requests_to("GET", "/quick").size()
        << " times";
  }
  // Opens the bar by `open`, then types "abc" into it once it has the focus.
  ::testing::AssertionResult opens_and_takes_keys(const std::function<void()>& open) {
    open();
    if (!eventually(bar_visible)) return ::testing::AssertionFailure() << "the bar did not show";
    return types_into_bar("abc");
  }
  // True once the program shows a button of that name (in the window of that title, when one is
  // given), as assistive technology finds it; 30 s at most.
  static bool shows_button(const std::string& name, const std::string& window = "") {
    const std::filesystem::path press = KELPA_PRESS_BUTTON;
    const std::string in = window.empty() ? "" : " --window '" + window + "'";
    return eventually(
        [&] {
          return std::system(("/usr/bin/python3 " + press.string() + " --find" + in + " '" + name +
                              "' 2>/dev/null")
                                 .c_str()) == 0;
        },
        30s);
  }
  // A window of another program, given the focus as the user would give it.
  Window focus_another_window() {
    Window other =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display_, other, "Another program");
    XMapWindow(display_, other);
    XSync(display_, False);
    EXPECT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(other)).c_str()), 0);
    EXPECT_TRUE(eventually(
        [&] { return run_tool("xdotool getactivewindow 2>/dev/null") == std::to_string(other); }));
    return other;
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

// On an X11 session the key grab holds the shortcut, whatever the session bus offers: the
// desktop's shortcut service is not even asked.
TEST_F(QuickBarProgramTest, OnAnX11SessionTheKeyGrabHoldsTheShortcut) {
  fake_desktop::FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  store_session();
  program_ = launch({}, {{"XDG_SESSION_TYPE", "x11"}});
  ASSERT_NE(program_, nullptr);
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  keys("alt+shift+space");
  ASSERT_TRUE(eventually(bar_visible));
  keys("alt+shift+space");
  EXPECT_TRUE(eventually([] { return !bar_visible(); }));
  EXPECT_EQ(portal.binds(), 0u);
  EXPECT_TRUE(portal.session_tokens().empty());
}

// On a Wayland session (the program itself on its X11 display) the desktop's service holds it.
TEST_F(QuickBarProgramTest, OnAWaylandSessionTheDesktopsShortcutServiceHoldsIt) {
  fake_desktop::FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  store_session();
  write_settings({{"shortcut", "CmdOrCtrl+Alt+K"}});
  program_ = launch({}, {{"XDG_SESSION_TYPE", "wayland"}});
  ASSERT_NE(program_, nullptr);
  ASSERT_TRUE(portal.wait_for_bound(1));
  const auto bound = portal.bound()[0];
  EXPECT_EQ(bound.preferred_trigger, "CTRL+ALT+k");
  EXPECT_EQ(portal.registered_app_ids(), std::vector<std::string>{"work.kelpa.timer"});
  // The token the desktop remembers the program by, the same at every start.
  EXPECT_EQ(portal.session_tokens(), std::vector<std::string>{"work_kelpa_timer"});
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  EXPECT_FALSE(bar_visible());
  // The desktop tells of a press: the bar shows; of another: it hides.
  portal.press(bound);
  ASSERT_TRUE(eventually(bar_visible));
  portal.press(bound);
  EXPECT_TRUE(eventually([] { return !bar_visible(); }));
  // No key grab besides.
  keys("ctrl+alt+k");
  std::this_thread::sleep_for(kelpa::testing::scaled(500ms));
  EXPECT_FALSE(bar_visible());
}

// A desktop's shortcut service that is not the desktop's own (another desktop's back end, as a
// portal picks one as a last resort) or that fails: it gives way to the key grab, said once;
// the user's own refusal stands and is shown.
struct ForeignService {
  const char* name;
  fake_desktop::FakeShortcutsPortal::Answer answer;
  const char* reason;  // why the service did not bind it
  bool grabbed;
};

void PrintTo(const ForeignService& service, std::ostream* out) { *out << service.name; }

class ForeignShortcutServiceTest : public QuickBarProgramTest,
                                   public ::testing::WithParamInterface<ForeignService> {};

TEST_P(ForeignShortcutServiceTest, GivesWayToTheKeyGrabUnlessTheUserRefused) {
  const ForeignService& c = GetParam();
  fake_desktop::FakeShortcutsPortal portal(c.answer);
  ASSERT_TRUE(portal.start());
  store_session();
  // The full popover instead of its mini bar, for the problem's banner.
  write_settings({{"mini", false}});
  program_ = launch({}, {{"XDG_SESSION_TYPE", "wayland"}}, G_SUBPROCESS_FLAGS_STDERR_PIPE);
  ASSERT_NE(program_, nullptr);
  auto errors = ErrorLines::read_from(program_);
  ASSERT_TRUE(portal.wait_for_binds(1));
  ASSERT_TRUE(eventually([] { return !bar_window().empty(); }));
  const std::string gave_way =
      std::string(
          "Kelpa Timer couldn't have the desktop's shortcut service hold the quick bar's "
          "shortcut, so an X11 key grab holds it: ") +
      c.reason;
  if (c.grabbed) {
    ASSERT_TRUE(eventually([&] { return errors->count(gave_way) > 0; }));
    keys("alt+shift+space");
    ASSERT_TRUE(eventually(bar_visible));
    keys("alt+shift+space");
    EXPECT_TRUE(eventually([] { return !bar_visible(); }));
  } else {
    ASSERT_EQ(atspi_init(), 0);
    EXPECT_TRUE(eventually([] { return program_shows_status_with("Change"); }, 30s));
    keys("alt+shift+space");
    std::this_thread::sleep_for(kelpa::testing::scaled(500ms));
    EXPECT_FALSE(bar_visible());
  }
  EXPECT_EQ(errors->count(gave_way), c.grabbed ? 1u : 0u);
  EXPECT_EQ(portal.binds(), 1u);
  EXPECT_NE(g_subprocess_get_identifier(program_), nullptr) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(
    Services, ForeignShortcutServiceTest,
    ::testing::Values(
        ForeignService{"BindsNothing", fake_desktop::FakeShortcutsPortal::Answer::bind_nothing,
                       "the desktop's shortcut service bound no keys to it", true},
        ForeignService{"Errs", fake_desktop::FakeShortcutsPortal::Answer::fail,
                       "the desktop's shortcut service failed: the shortcut service isn't running",
                       true},
        ForeignService{"Refuses", fake_desktop::FakeShortcutsPortal::Answer::refuse,
                       "the desktop's shortcut service refused it", true},
        ForeignService{"TheUserRefuses", fake_desktop::FakeShortcutsPortal::Answer::user_refuses,
                       "it was turned down on the desktop", false}),
    [](const ::testing::TestParamInfo<ForeignService>& info) { return info.param.name; });

// Closed with Escape (its page hides it while the key is in hand), the bar opened again by the
// shortcut or by a kelpa://quick-bar link gets every key typed into it.
TEST_F(QuickBarProgramTest, EveryKeyArrivesWhenTheBarOpensAgainAfterEscape) {
  ASSERT_NO_FATAL_FAILURE(launch_with_bar_loaded());
  EXPECT_TRUE(opens_and_takes_keys([] { keys("alt+shift+space"); }));
  struct Way {
    const char* name;
    std::function<void()> open;
  };
  const Way ways[] = {
      {"the shortcut", [] { keys("alt+shift+space"); }},
      {"a kelpa://quick-bar link",
       [this] { EXPECT_EQ(exit_code(launch({"kelpa://quick-bar"})), 0); }},
  };
  for (const Way& way : ways) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << way.name << ", round " << round);
      keys("Escape");
      ASSERT_TRUE(eventually([] { return !bar_visible(); }));
      EXPECT_TRUE(opens_and_takes_keys(way.open));
    }
  }
}

// The demo's bar adds what was typed as a to-do: Enter hides the bar, tells the program that the
// day changed, and the popover shows the to-do (as one that asks where its time goes).
TEST_F(QuickBarProgramTest, EnterAddsWhatWasTypedAsAToDoThatThePopoverShows) {
  write_settings({{"mini", false}});
  ASSERT_NO_FATAL_FAILURE(launch_with_bar_loaded());
  keys("alt+shift+space");
  ASSERT_TRUE(eventually(bar_visible));
  ASSERT_TRUE(types_into_bar("Buy stamps"));
  keys("Return");
  ASSERT_TRUE(service().wait_for_requests_to("POST", "/quick/todo", 1, 20s));
  EXPECT_EQ(service().requests_to("POST", "/quick/todo")[0].json(),
            nlohmann::json({{"title", "Buy stamps"}}));
  EXPECT_TRUE(eventually([] { return !bar_visible(); }));
  EXPECT_TRUE(shows_button("Time Buy stamps: say where its time goes first"));
}

// The service out of reach: the bar shows the offline page in its own row, whose button tries
// the bar's page again.
TEST_F(QuickBarProgramTest, OutOfReachTheBarShowsTheOfflinePageAndTriesAgain) {
  store_session();
  const std::uint16_t port = service().port();
  const std::string origin = service().origin();
  replace_service({});  // nothing answers at the signed-in origin any more
  // Launched at login: no main window, so the bar's page is the only one that tries.
  program_ = launch({"--autostart"}, {{"KELPA_URL", origin}});
  ASSERT_NE(program_, nullptr);
  // Started (its tray icon is up), it takes the link.
  ASSERT_FALSE(tray_item().empty());
  EXPECT_EQ(exit_code(launch({"kelpa://quick-bar"}, {{"KELPA_URL", origin}})), 0);
  ASSERT_TRUE(eventually(bar_visible, 30s));
  const std::filesystem::path press = KELPA_PRESS_BUTTON;
  auto in_bar = [&](const char* flags) {
    return std::system(("/usr/bin/python3 " + press.string() + " " + flags +
                        " --window 'Kelpa quick bar' 'Try again' 2>/dev/null")
                           .c_str()) == 0;
  };
  ASSERT_TRUE(eventually([&] { return in_bar("--find"); }, 30s));
  Geometry shown = geometry(bar_window());
  EXPECT_EQ(shown.height, 72);
  fs::create_directories(kArtefacts);
  std::this_thread::sleep_for(1s);  // let the page paint for the picture
  run_tool("import -window root " + (kArtefacts / "quick-bar-offline.png").string());

  // The service is back: the button loads the bar's own page.
  replace_service({.port = port});
  ASSERT_NE(service().port(), 0) << service().error();
  ASSERT_TRUE(eventually([&] { return in_bar(""); }));
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/quick", 1, 20s));
}

// Signed out, on a port the engine itself refuses to load from (9, one of the ports browsers
// keep pages off): the bar's row says the service is out of reach, as it does signed in.
TEST_F(QuickBarProgramTest, SignedOutOnAPortTheEngineRefusesTheBarShowsTheOfflinePage) {
  const std::string origin = "http://127.0.0.1:9";
  program_ = launch({"--autostart"}, {{"KELPA_URL", origin}});
  ASSERT_NE(program_, nullptr);
  ASSERT_FALSE(tray_item().empty());
  EXPECT_EQ(exit_code(launch({"kelpa://quick-bar"}, {{"KELPA_URL", origin}})), 0);
  ASSERT_TRUE(eventually(bar_visible, 30s));
  EXPECT_TRUE(shows_button("Try again", "Kelpa quick bar"));
  EXPECT_EQ(geometry(bar_window()).height, 72);
}

// A window manager that gives a newly shown window the focus only when the user's last action
// came after everything the focused window saw (mutter's rule): the bar opened by the shortcut
// while another program has the focus takes it, and the keys typed right after go into it.
class QuickBarUnderStrictFocusTest : public QuickBarProgramTest {
 protected:
  std::vector<const char*> window_manager() const override {
    return {"mutter", "--x11", "--replace", "--sm-disable"};
  }
};

TEST_F(QuickBarUnderStrictFocusTest, TheBarTakesTheKeyboardFromTheWindowThatHadIt) {
  ASSERT_NO_FATAL_FAILURE(launch_with_bar_loaded());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Another program has the focus, given later than anything the program itself saw.
    Window other = focus_another_window();
    EXPECT_TRUE(opens_and_takes_keys([] { keys("alt+shift+space"); }));
    if (round == 0) {
      fs::create_directories(kArtefacts);
      run_tool("import -window root " + (kArtefacts / "quick-bar-mutter.png").string());
    }
    keys("alt+shift+space");
    ASSERT_TRUE(eventually([] { return !bar_visible(); }));
    XDestroyWindow(display_, other);
    XSync(display_, False);
  }
}

// Keys typed at machine speed, 1 ms apart, right after the shortcut (a text expander does) all
// reach the bar, from its first showing of a run on, whichever window had the focus before.
struct Manager {
  const char* name;
  std::vector<const char*> command;
};

void PrintTo(const Manager& manager, std::ostream* out) { *out << manager.name; }

class KeysTypedAtOnceTest : public QuickBarProgramTest,
                            public ::testing::WithParamInterface<Manager> {
 protected:
  std::vector<const char*> window_manager() const override { return GetParam().command; }
  // From now on, PropertyNotify events of `window` and of the window GDK keeps its user time on.
  void watch_user_time(Window window) {
    user_time_windows_ = {window, window};
    Atom holder = XInternAtom(display_, "_NET_WM_USER_TIME_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, holder, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      if (count == 1 && format == 32) user_time_windows_[1] = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    for (Window w : user_time_windows_) XSelectInput(display_, w, PropertyChangeMask);
    XSync(display_, True);
  }
  // True once the program gave the watched window a user time: it answers the shortcut so,
  // before the window manager shows the window. Looked for at once and often.
  bool user_time_set_soon() {
    const Atom user_time = XInternAtom(display_, "_NET_WM_USER_TIME", False);
    return kelpa::testing::eventually(
        [&] {
          XEvent event;
          for (Window w : user_time_windows_)
            while (XCheckTypedWindowEvent(display_, w, PropertyNotify, &event))
              if (event.xproperty.atom == user_time) return true;
          return false;
        },
        {.limit = 10s, .pause = 1ms});
  }
  std::array<Window, 2> user_time_windows_{};
};

// What is typed once the program has answered the shortcut reaches the bar, though the window
// manager shows and focuses the bar only later. What comes between the shortcut's release and the
// program's answer is the other window's.
TEST_P(KeysTypedAtOnceTest, ReachTheBarTheShortcutShows) {
  ASSERT_NO_FATAL_FAILURE(launch_with_bar_loaded());
  const Window bar = std::stoul(bar_window());
  // kwin_x11, just started, now and then loses the first key it is sent (1 run in 20): let that
  // not be the shortcut.
  keys("shift");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Window other = focus_another_window();
    const std::size_t told = typed_so_far();
    watch_user_time(bar);
    ASSERT_EQ(std::system("xdotool key --delay 1 alt+shift+space"), 0);
    ASSERT_TRUE(user_time_set_soon()) << "the program did not answer the shortcut";
    ASSERT_EQ(std::system("xdotool type --delay 1 abc"), 0);
    EXPECT_TRUE(eventually([&] { return typed_after(told) == "abc"; }, 10s))
        << "the bar's field got \"" << typed_after(told) << "\"";
    keys("Escape");
    ASSERT_TRUE(eventually([] { return !bar_visible(); }));
    XDestroyWindow(display_, other);
    XSync(display_, False);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Managers, KeysTypedAtOnceTest,
    ::testing::Values(Manager{"openbox", {"openbox", "--sm-disable"}},
                      Manager{"mutter", {"mutter", "--x11", "--replace", "--sm-disable"}},
                      Manager{"kwin", {"kwin_x11"}}),
    [](const ::testing::TestParamInfo<Manager>& info) { return info.param.name; });

}  // namespace
}  // namespace kelpa::desktop_tests
