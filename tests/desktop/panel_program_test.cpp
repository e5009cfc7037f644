// The whole program in the tray of a real panel: xfce4-panel along the top of the screen, its
// tray plugin hosting the program's icon, which the test clicks with the pointer as a user does;
// under openbox, mutter and KWin, which puts every window it shows into a new frame.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/tray_item.hpp"
#include "support/fake_service/fake_service.hpp"

// Last: Xlib's macros (None, Bool) would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;

// The tray icon on the panel strip above `top` (device pixels): the box of the pixels whose colour
// differs from the panel's own, which the strip shows at its left end.
std::optional<Geometry> tray_icon(int top) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || top <= 4) {
    if (display != nullptr) XCloseDisplay(display);
    return std::nullopt;
  }
  const int width = DisplayWidth(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(top), AllPlanes, ZPixmap);
  std::optional<Geometry> found;
  if (image != nullptr) {
    const unsigned long panel = XGetPixel(image, 4, top / 2);
    int left = width, right = -1, upper = top, lower = -1;
    // The panel's edges (a border line) are left out.
    for (int y = 2; y < top - 2; ++y)
      for (int x = width / 2; x < width; ++x)
        if (XGetPixel(image, x, y) != panel) {
          left = std::min(left, x);
          right = std::max(right, x);
          upper = std::min(upper, y);
          lower = std::max(lower, y);
        }
    if (right >= left) found = Geometry{left, upper, right - left + 1, lower - upper + 1};
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return found;
}

std::string watcher_property(const std::string& name) {
  return run_tool(
      "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
      "/StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get "
      "org.kde.StatusNotifierWatcher " +
      name + " 2>/dev/null");
}

void click(int x, int y) {
  run_tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void picture(const std::string& name) {
  fs::create_directories(kArtefacts);
  run_tool("import -window root " + (kArtefacts / name).string());
}

GSubprocess* start_quietly(const char* program) {
  const char* argv[] = {program, nullptr};
  return g_subprocess_newv(argv,
                           static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                         G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                           nullptr);
}

struct WindowManager {
  const char* name;
  std::vector<const char*> command;
  // The key held for a drag anywhere in a window.
  std::string drag_modifier;
  // Takes a keyboard move asked for by _NET_WM_MOVERESIZE here (KWin 5.27 on the test's X
  // server starts none).
  bool keyboard_move = true;
};

std::ostream& operator<<(std::ostream& out, const WindowManager& manager) {
  return out << manager.name;
}

class PanelProgramTest : public ProgramFixture,
                         public ::testing::WithParamInterface<WindowManager> {
 protected:
  PanelProgramTest() { fake_tray_host_ = false; }

  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string problem;
    window_manager_ = start_window_manager(&problem, GetParam().command);
    ASSERT_NE(window_manager_, nullptr) << problem;
    // The panel reads its layout through its settings daemon, which a desktop's bus would start.
    const fs::path channels = root_ / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    fs::create_directories(channels);
    fs::copy_file(KELPA_PANEL_LAYOUT, channels / "xfce4-panel.xml");
    settings_daemon_ = start_quietly(KELPA_XFCONFD);
    ASSERT_NE(settings_daemon_, nullptr) << KELPA_XFCONFD " did not start";
    ASSERT_TRUE(eventually([] {
      return run_tool(
                 "gdbus call --session --dest org.freedesktop.DBus --object-path "
                 "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                 "org.xfce.Xfconf")
                 .find("true") != std::string::npos;
    }));
    panel_ = start_quietly("xfce4-panel");
    ASSERT_NE(panel_, nullptr) << "xfce4-panel did not start";
    ASSERT_TRUE(eventually(
        [] {
          return watcher_property("IsStatusNotifierHostRegistered").find("true") !=
                     std::string::npos &&
                 work_area().y > 0;
        },
        60s))
        << "no tray host on a top panel; the work area: " << work_area();
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(panel_);
    end_process(settings_daemon_);
    end_process(window_manager_);
  }

  // The icon once the panel shows it.
  Geometry wait_for_icon() {
    std::optional<Geometry> icon;
    EXPECT_TRUE(eventually(
        [&] {
          icon = watcher_property("RegisteredStatusNotifierItems").find('/') != std::string::npos
                     ? tray_icon(work_area().y)
                     : std::nullopt;
          return icon.has_value();
        },
        60s))
        << "the panel shows no icon";
    return icon.value_or(Geometry{});
  }

  // The popover the program shows at start, once it sits 6 pixels under the panel.
  void await_popover_under_the_panel(std::string& popover, Geometry& area) {
    popover = wait_for_window("Kelpa Timer");
    ASSERT_FALSE(popover.empty()) << "the popover did not open at start";
    area = work_area();
    ASSERT_TRUE(eventually([&] {
      auto at = shown_at(popover);
      return at && at->y == area.y + 6;
    })) << shown_at(popover).value_or(Geometry{});
  }

  GSubprocess* window_manager_ = nullptr;
  GSubprocess* settings_daemon_ = nullptr;
  GSubprocess* panel_ = nullptr;
};

// Signed in to a demo day with its timer running and the main window open: each of ten clicks on
// the icon shows the popover under it, where it stays, and no place is saved that nobody chose.
TEST_P(PanelProgramTest, EveryClickOnTheIconShowsThePopoverUnderIt) {
  replace_service({.demo = true});
  store_session();
  write_settings({{"shown", false}});
  ASSERT_NE(launch(), nullptr);
  ASSERT_FALSE(wait_for_window("Kelpa").empty()) << "the main window did not open";
  const Geometry icon = wait_for_icon();
  ASSERT_GT(icon.width, 0);
  const Geometry area = work_area();
  const int centre_x = icon.x + icon.width / 2;
  const int centre_y = icon.y + icon.height / 2;

  std::string popover;
  for (int show = 1; show <= 10; ++show) {
    click(centre_x, centre_y);
    ASSERT_TRUE(eventually([&] {
      if (popover.empty()) popover = visible_window("Kelpa Timer");
      return !popover.empty() && shown_at(popover).has_value();
    })) << "show "
        << show << ": the popover did not open";
    // Through the window manager's taking it in and the program's next upkeep (every 2 s).
    for (auto end = std::chrono::steady_clock::now() + 2500ms;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
      auto at = shown_at(popover);
      ASSERT_TRUE(at.has_value()) << "show " << show << ": the popover closed by itself";
      const int right = area.x + area.width - 6;
      const int expected_x =
          std::clamp(centre_x - at->width / 2, area.x + 6, std::max(area.x + 6, right - at->width));
      EXPECT_LE(std::abs(at->x - expected_x), icon.width) << "show " << show << ": " << *at;
      EXPECT_GE(at->y, area.y) << "show " << show << ": " << *at;
      EXPECT_LE(at->y, area.y + 12) << "show " << show << ": " << *at;
      if (HasFailure()) {
        picture(std::string("panel-popover-misplaced-") + GetParam().name + ".png");
        return;
      }
    }
    if (show == 10) picture(std::string("panel-popover-") + GetParam().name + ".png");
    click(centre_x, centre_y);
    ASSERT_TRUE(eventually([&] { return !shown_at(popover).has_value(); }))
        << "show " << show << ": the second click did not hide the popover";
  }
  EXPECT_TRUE(settings()["windowAt"].is_null()) << settings().dump();
}

// Where the panel has not said where the icon is (GNOME's extension never does on a single
// click), the popover opens in the corner under the top panel: at start, and when "Open Kelpa
// Timer" is chosen in the icon's menu.
TEST_P(PanelProgramTest, WithoutAPointFromThePanelThePopoverOpensInTheCornerUnderIt) {
  ASSERT_NE(launch(), nullptr);  // signed out: the popover shows at start
  const std::string popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(popover.empty()) << "the popover did not open at start";
  const Geometry area = work_area();
  auto in_the_corner = [&] {
    auto at = shown_at(popover);
    return at && at->x == area.x + area.width - 6 - at->width && at->y == area.y + 6;
  };
  EXPECT_TRUE(eventually(in_the_corner)) << shown_at(popover).value_or(Geometry{});

  // The popover's own Escape hides it, once its page is there (the main window opened after it
  // has the keyboard).
  ASSERT_TRUE(eventually([] {
    return std::system("/usr/bin/python3 " KELPA_PRESS_BUTTON " --find 'Sign in' 2>/dev/null") == 0;
  })) << "the popover's page did not load";
  run_tool("xdotool windowactivate --sync " + popover + " key Escape");
  ASSERT_TRUE(eventually([&] { return !shown_at(popover).has_value(); }));
  // The item as the panel's watcher has it: its bus name, then its path.
  const std::string listed = watcher_property("RegisteredStatusNotifierItems");
  const auto quote = listed.find('\'');
  const auto slash = listed.find('/', quote);
  ASSERT_NE(slash, std::string::npos) << listed;
  const std::string item = listed.substr(quote + 1, slash - quote - 1);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  const std::string menu_path = string_property(bus, item, "Menu");
  std::int32_t open = -1;
  for (const MenuEntry& entry : menu(bus, item, menu_path))
    if (entry.label == "Open Kelpa Timer") open = entry.id;
  ASSERT_GE(open, 0);
  run_tool("xdotool mousemove 400 600");
  EXPECT_TRUE(click_menu(bus, item, menu_path, open));
  g_object_unref(bus);
  EXPECT_TRUE(eventually(in_the_corner)) << shown_at(popover).value_or(Geometry{});
  wait_for_icon();
  picture(std::string("panel-popover-from-the-menu-") + GetParam().name + ".png");
}

// A dock along the top edge of the work area under the panel, deep enough to cover the popover's
// top, mapped for as long as it lives: a panel that comes (Plasma's, when the program started
// first at login) and goes.
class LatePanel {
 public:
  LatePanel(Display* display, const Geometry& area, int depth) : display_(display) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, area.y,
                                  static_cast<unsigned>(width), static_cast<unsigned>(depth), 0, 0,
                                  0x3b5b7b);
    Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, area.y + depth, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XMapWindow(display, window_);
    XSync(display, False);
  }
  ~LatePanel() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  LatePanel(const LatePanel&) = delete;
  LatePanel& operator=(const LatePanel&) = delete;

 private:
  Display* display_;
  Window window_;
};

// The window manager's own move mode, asked for as a window's menu asks: a keyboard move of
// `window`, which the arrow keys then move and Return ends.
void start_keyboard_move(Display* display, const std::string& window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  event.xclient.format = 32;
  event.xclient.data.l[2] = 10;  // _NET_WM_MOVERESIZE_MOVE_KEYBOARD
  event.xclient.data.l[4] = 1;   // from an application
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
}

// Each way a shown popover is moved, in turn on one run: the desktop's moves keep no place, the
// user's keep the place the popover came to.
TEST_P(PanelProgramTest, AMoveIsKeptOnlyWhenTheUserMovedThePopover) {
  store_session();
  write_settings({{"mini", false}, {"pinned", true}});
  ASSERT_NE(launch(), nullptr);
  std::string popover;
  Geometry area;
  ASSERT_NO_FATAL_FAILURE(await_popover_under_the_panel(popover, area));
  // Its page, whose strip the drag takes, is there.
  ASSERT_TRUE(eventually([] {
    return std::system("/usr/bin/python3 " KELPA_PRESS_BUTTON " --find 'More' 2>/dev/null") == 0;
  })) << "the popover's page did not load";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Geometry start = shown_at(popover).value_or(Geometry{});

  // Past the program's save of a moved popover (600 ms after the last move).
  const auto nothing_kept = [&](const char* row) {
    std::this_thread::sleep_for(kelpa::testing::scaled(2s));
    EXPECT_TRUE(settings()["windowAt"].is_null())
        << row << ": " << settings().dump() << "; the popover at "
        << shown_at(popover).value_or(Geometry{});
  };
  const auto moved_from = [&](const Geometry& from) {
    return eventually([&] {
      auto at = shown_at(popover);
      return at && (at->x != from.x || at->y != from.y);
    });
  };
  // Once the popover stays where the user left it.
  const auto kept_where_it_is = [&](const char* row) {
    std::this_thread::sleep_for(kelpa::testing::scaled(1s));
    const Geometry at = shown_at(popover).value_or(Geometry{});
    EXPECT_TRUE(eventually([&] {
      return settings()["windowAt"] == nlohmann::json{at.x, at.y};
    })) << row
        << ": " << settings().dump() << "; the popover at " << at;
  };
  {
    SCOPED_TRACE("a panel appears");
    auto panel = std::make_unique<LatePanel>(display, area, 60);
    EXPECT_TRUE(eventually([&] { return work_area().y == area.y + 60; })) << work_area();
    EXPECT_TRUE(moved_from(start)) << "the window manager left the popover under the new panel";
    nothing_kept("a panel appears");
    picture(std::string("panel-popover-after-a-new-panel-") + GetParam().name + ".png");
    SCOPED_TRACE("the panel goes and comes back");
    panel.reset();
    EXPECT_TRUE(eventually([&] { return work_area().y == area.y; })) << work_area();
    nothing_kept("the panel goes");
    panel = std::make_unique<LatePanel>(display, area, 60);
    EXPECT_TRUE(eventually([&] { return work_area().y == area.y + 60; })) << work_area();
    nothing_kept("the panel comes back");
  }
  EXPECT_TRUE(eventually([&] { return work_area().y == area.y; })) << work_area();
  {
    SCOPED_TRACE("a move with nothing held (another program's)");
    run_tool("xdotool windowmove " + popover + " 900 300");
    EXPECT_TRUE(moved_from(start));
    nothing_kept("a move with nothing held");
  }
  // The pointer held still at the end of each drag until the popover is there, as a hand does.
  const auto drag = [&](const std::string& modifier, int dx, int dy, const char* row) {
    const Geometry from = shown_at(popover).value_or(Geometry{});
    const int x = from.x + 12;
    const int y = from.y + 22;
    run_tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(kelpa::testing::scaled(300ms));
    if (!modifier.empty()) run_tool("xdotool keydown " + modifier);
    run_tool("xdotool mousedown 1");
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(100ms);
      run_tool("xdotool mousemove " + std::to_string(x + dx * step / 4) + " " +
               std::to_string(y + dy * step / 4));
    }
    EXPECT_TRUE(eventually([&] {
      auto at = shown_at(popover);
      return at && at->x == from.x + dx && at->y == from.y + dy;
    })) << row
        << ": the popover at " << shown_at(popover).value_or(Geometry{}) << ", from " << from;
    run_tool("xdotool mouseup 1");
    if (!modifier.empty()) run_tool("xdotool keyup " + modifier);
    kept_where_it_is(row);
  };
  {
    SCOPED_TRACE("a drag by the page's strip");
    drag("", -300, 150, "a drag by the page's strip");
  }
  {
    SCOPED_TRACE("a drag with the window manager's modifier");
    drag(GetParam().drag_modifier, 200, -100, "a modifier drag");
  }
  if (GetParam().keyboard_move) {
    SCOPED_TRACE("a keyboard move");
    const Geometry from = shown_at(popover).value_or(Geometry{});
    start_keyboard_move(display, popover);
    std::this_thread::sleep_for(kelpa::testing::scaled(500ms));
    for (int key = 0; key < 5; ++key) run_tool("xdotool key Right");
    EXPECT_TRUE(moved_from(from)) << "the keyboard move did not move the popover";
    run_tool("xdotool key Return");
    kept_where_it_is("a keyboard move");
  }
  picture(std::string("panel-popover-moved-") + GetParam().name + ".png");
  XCloseDisplay(display);
}

// The shown tooltips of the program's windows (GTK's tooltip windows on screen).
int shown_tooltips(Display* display) {
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int shown = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable)
      continue;
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], type, 0, 8, False, XA_ATOM, &actual, &format,
                           &items, &left, &data) == Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long j = 0; j < items; ++j)
        if (atoms[j] == tooltip) ++shown;
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return shown;
}

// A click on the mini bar's Expand under a still pointer opens the popover out, its More button
// now under the pointer: the tooltip shown before goes with the click, and none comes while the
// pointer stays.
TEST_P(PanelProgramTest, NoTooltipOutlivesTheClickThatChangedWhatIsUnderIt) {
  store_session();
  write_settings({{"mini", true}, {"pinned", true}});
  ASSERT_NE(launch(), nullptr);
  std::string popover;
  Geometry area;
  ASSERT_NO_FATAL_FAILURE(await_popover_under_the_panel(popover, area));
  std::istringstream where;
  ASSERT_TRUE(eventually([&] {
    where.str(run_tool("/usr/bin/python3 " KELPA_PRESS_BUTTON
                       " --where 'Open out the timer' 2>/dev/null"));
    return !where.str().empty();
  })) << "the popover's page did not load";
  Geometry expand;
  where >> expand.x >> expand.y >> expand.width >> expand.height;
  ASSERT_GT(expand.width, 0) << where.str();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Two real moves, so that GTK and the engine both see the pointer come over the button.
  const int x = expand.x + expand.width / 2;
  const int y = expand.y + expand.height / 2;
  run_tool("xdotool mousemove " + std::to_string(x - 1) + " " + std::to_string(y - 1));
  std::this_thread::sleep_for(100ms);
  run_tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
  ASSERT_TRUE(eventually([&] { return shown_tooltips(display) > 0; }))
      << "no tooltip over Expand at " << expand;
  picture(std::string("panel-tooltip-before-the-click-") + GetParam().name + ".png");

  run_tool("xdotool click 1");
  EXPECT_TRUE(eventually([&] {
    auto at = shown_at(popover);
    return at && at->height > 100;
  })) << "the popover did not open out";
  EXPECT_TRUE(eventually([&] { return shown_tooltips(display) == 0; }))
      << "the tooltip stayed after the click";
  // Longer than GTK's wait before it shows a tooltip under a still pointer.
  std::this_thread::sleep_for(kelpa::testing::scaled(1500ms));
  picture(std::string("panel-tooltip-after-the-click-") + GetParam().name + ".png");
  EXPECT_EQ(shown_tooltips(display), 0) << "a tooltip came back under the still pointer";
  XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, PanelProgramTest,
    ::testing::Values(WindowManager{"openbox", {"openbox", "--sm-disable"}, "alt"},
                      WindowManager{"kwin", {"kwin_x11"}, "super", false},
                      WindowManager{"mutter", {"mutter", "--x11", "--replace"}, "super"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::desktop_tests
