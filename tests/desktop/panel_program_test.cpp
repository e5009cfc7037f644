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

// A panel that comes while the popover is shown (Plasma's, when the program started first at
// login) makes a window manager move the popover out of its way: nobody moved it, so it keeps
// no place of its own and goes on opening by the icon.
TEST_P(PanelProgramTest, AMoveThatMakesRoomForANewPanelIsNoOnesMove) {
  ASSERT_NE(launch(), nullptr);
  std::string popover;
  Geometry area;
  ASSERT_NO_FATAL_FAILURE(await_popover_under_the_panel(popover, area));

  // A second panel under the first, deep enough to cover the popover's top.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int depth = 60;
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const Window dock = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, area.y,
                                          static_cast<unsigned>(screen_width), depth, 0, 0, 0);
  Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dock_type), 1);
  long strut[12] = {0, 0, area.y + depth, 0, 0, 0, 0, 0, 0, screen_width - 1, 0, 0};
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  XMapWindow(display, dock);
  XSync(display, False);
  EXPECT_TRUE(eventually([&] { return work_area().y == area.y + depth; })) << work_area();
  // Past the program's save of a moved popover (600 ms after the last move).
  std::this_thread::sleep_for(kelpa::testing::scaled(2s));
  picture(std::string("panel-popover-after-a-new-panel-") + GetParam().name + ".png");
  EXPECT_TRUE(settings()["windowAt"].is_null())
      << settings().dump() << "; the popover at " << shown_at(popover).value_or(Geometry{});
  XDestroyWindow(display, dock);
  XCloseDisplay(display);
}

// The work area written again with the same value is no change: the user's move right after it
// is the user's, and is kept.
TEST_P(PanelProgramTest, AWorkAreaWrittenAgainUnchangedLeavesTheNextMoveTheUsers) {
  ASSERT_NE(launch(), nullptr);
  std::string popover;
  Geometry area;
  ASSERT_NO_FATAL_FAILURE(await_popover_under_the_panel(popover, area));

  run_tool("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '" + std::to_string(area.x) + "," +
           std::to_string(area.y) + "," + std::to_string(area.width) + "," +
           std::to_string(area.height) + "'");
  run_tool("xdotool windowmove " + popover + " 400 300");
  EXPECT_TRUE(eventually([&] {
    return settings()["windowAt"] == nlohmann::json{400, 300};
  })) << settings().dump()
      << "; the popover at " << shown_at(popover).value_or(Geometry{});
  EXPECT_EQ(work_area(), area);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PanelProgramTest,
                         ::testing::Values(WindowManager{"openbox", {"openbox", "--sm-disable"}},
                                           WindowManager{"kwin", {"kwin_x11"}},
                                           WindowManager{"mutter",
                                                         {"mutter", "--x11", "--replace"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::desktop_tests
