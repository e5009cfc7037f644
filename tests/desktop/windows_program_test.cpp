// The program's windows as a user meets them under a real window manager (openbox) on an X
// server of its own, against the fake service: where a tray click puts the popover, its mini
// bar and its pin, places and frames remembered across a restart, and the offline page.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "desktop/desktop_tools.hpp"
#include "desktop/top_panel.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;
const fs::path kPressButton = KELPA_PRESS_BUTTON;

// True once the program shows a button of that name, read as assistive technology reads it.
bool shows_button(const std::string& name) {
  return std::system(
             ("/usr/bin/python3 " + kPressButton.string() + " --find '" + name + "' 2>/dev/null")
                 .c_str()) == 0;
}

// Runs the action of the program's button of that name, as assistive technology does.
bool press(const std::string& name) { return press_button(kPressButton, name); }

void picture(const std::string& name) {
  fs::create_directories(kArtefacts);
  run_tool("import -window root " + (kArtefacts / name).string());
}

class WindowsProgramTest : public WindowManagedProgramFixture {
 protected:
  void TearDown() override {
    stop_program();
    ProgramFixture::TearDown();
  }

  void launch_program(const std::string& origin, const char* gdk_scale = "1") {
    program_ = launch({}, {{"KELPA_URL", origin}, {"GDK_SCALE", gdk_scale}});
    ASSERT_NE(program_, nullptr);
  }

  void stop_program() {
    if (program_ == nullptr) return;
    g_subprocess_send_signal(program_, SIGTERM);
    if (!eventually([&] { return g_subprocess_get_identifier(program_) == nullptr; }))
      g_subprocess_force_exit(program_);
    g_subprocess_wait(program_, nullptr, nullptr);
    program_ = nullptr;
    // The next start must not find this one's windows still on the screen.
    eventually(
        [] { return visible_window("Kelpa Timer").empty() && visible_window("Kelpa").empty(); });
  }

  // A left click on the tray icon at this point of the screen, as the tray host reports it.
  void click_tray(int x, int y) {
    std::string item = tray_item();
    ASSERT_FALSE(item.empty());
    run_tool("gdbus call --session --dest " + item +
             " --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate " +
             std::to_string(x) + " " + std::to_string(y) + " >/dev/null 2>&1");
  }

  // Drags window `id` by (dx, dy) with openbox's Alt+drag, as a user moves a window; the button
  // comes up once the window is there, as a hand holds it at the end.
  static void alt_drag(const std::string& id, int dx, int dy) {
    const Geometry from = geometry(id);
    const int x = from.x + from.width / 2;
    const int y = from.y + from.height / 2;
    run_tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
             " keydown alt mousedown 1");
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(100ms);
      run_tool("xdotool mousemove " + std::to_string(x + dx * step / 4) + " " +
               std::to_string(y + dy * step / 4));
    }
    EXPECT_TRUE(eventually([&] {
      const Geometry at = geometry(id);
      return at.x == from.x + dx && at.y == from.y + dy;
    })) << geometry(id)
        << ", from " << from;
    run_tool("xdotool mouseup 1 keyup alt");
  }

  GSubprocess* program_ = nullptr;
};

TEST_F(WindowsProgramTest, ThePopoverOpensByTheTrayFoldsKeepsAboveWhilePinnedAndStaysWhereMoved) {
  store_session();
  write_settings({{"mini", false}, {"shown", false}});
  launch_program(service().origin());
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/api/v1/timer", 1, 60s));
  EXPECT_TRUE(visible_window("Kelpa Timer").empty());

  // An icon at the top of the 1280 × 800 screen: the 340 × 560 popover is centred below it,
  // 6 pixels down.
  click_tray(600, 10);
  std::string popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(popover.empty());
  EXPECT_TRUE(eventually([&] {
    return geometry(popover) == Geometry{430, 16, 340, 560};
  })) << geometry(popover);
  EXPECT_TRUE(eventually([&] { return keeps_above(popover); }));

  // Unpinned it is an ordinary window; pinned again it keeps above.
  ASSERT_TRUE(press("Keep on top of other windows"));
  EXPECT_TRUE(eventually([&] { return !keeps_above(popover); }));
  EXPECT_TRUE(eventually([&] { return settings()["pinned"] == false; })) << settings();
  ASSERT_TRUE(press("Keep on top of other windows"));
  EXPECT_TRUE(eventually([&] { return keeps_above(popover); }));
  picture("windows-popover-by-the-tray.png");

  // Moved by the user, the place is kept (the window stays put while it folds and unfolds).
  alt_drag(popover, 200 - 430, 150 - 16);
  ASSERT_TRUE(eventually([&] {
    return settings()["windowAt"] == nlohmann::json{200, 150};
  })) << settings();

  // Folded into the mini bar, the window is the bar's 48 pixels; unfolded, the panel again.
  ASSERT_TRUE(press("Fold into the mini bar"));
  EXPECT_TRUE(eventually([&] { return geometry(popover).height == 48; })) << geometry(popover);
  EXPECT_TRUE(eventually([&] { return settings()["mini"] == true; })) << settings();
  picture("windows-mini-bar.png");
  ASSERT_TRUE(press("Open out the timer"));
  EXPECT_TRUE(eventually([&] { return geometry(popover).height == 560; })) << geometry(popover);
  EXPECT_TRUE(eventually([&] { return settings()["mini"] == false; })) << settings();

  // Moved, it opens there after a restart.
  stop_program();
  launch_program(service().origin());
  popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(popover.empty());
  EXPECT_TRUE(eventually([&] {
    return geometry(popover) == Geometry{200, 150, 340, 560};
  })) << geometry(popover);
}

// At GDK_SCALE=2 under a panel along the top that sends its clicks in logical pixels, as GTK
// panels do: the popover opens under the icon, and its own placement is not taken for the user's.
TEST_F(WindowsProgramTest, AtScaleTwoTheClickOnATopPanelOpensThePopoverUnderTheIcon) {
  TopPanel panel(64);
  ASSERT_TRUE(panel.shown());
  const auto reserved = [] {
    return run_tool("xprop -root _NET_WORKAREA").find("= 0, 64, 2560, 1536") != std::string::npos;
  };
  if (!eventually(reserved, 10s)) panel.map_again();
  ASSERT_TRUE(eventually(reserved)) << run_tool("xprop -root _NET_WORKAREA");
  store_session();
  write_settings({{"mini", false}, {"shown", false}});
  launch_program(service().origin(), "2");
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/api/v1/timer", 1, 60s));

  // The icon's corner at logical (1000, 8), device (2000, 16); the pointer on the icon.
  run_tool("xdotool mousemove 2010 26");
  click_tray(1000, 8);
  std::string popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(popover.empty());
  // Centred under the icon, 680 × 1120 device pixels, held below the panel.
  EXPECT_TRUE(eventually([&] {
    return geometry(popover) == Geometry{1660, 64, 680, 1120};
  })) << geometry(popover);
  picture("windows-popover-at-scale-2.png");
  stop_program();
  EXPECT_TRUE(settings()["windowAt"].is_null()) << settings();
}

TEST_F(WindowsProgramTest, TheMainWindowKeepsItsFrameAndShowsTheOfflinePageWhileTheServiceIsAway) {
  std::string origin = service().origin();
  launch_program(origin);
  std::string main = wait_for_window("Kelpa");
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(service().wait_for_requests(1, 60s));
  run_tool("xdotool windowsize " + main + " 900 640");
  ASSERT_TRUE(eventually([&] {
    const auto frame = settings()["mainFrame"];
    return frame.is_array() && frame.size() == 4 && frame[2] == 900 && frame[3] == 640;
  })) << settings();
  // Moved by the user: the frame's outer corner and the inner size.
  const nlohmann::json resized = settings()["mainFrame"];
  alt_drag(main, 40, 30);
  ASSERT_TRUE(eventually([&] {
    return settings()["mainFrame"] ==
           nlohmann::json{resized[0].get<int>() + 40, resized[1].get<int>() + 30, 900, 640};
  })) << settings()
      << ", resized at " << resized;
  Geometry before = geometry(main);
  EXPECT_EQ(before.width, 900);
  EXPECT_EQ(before.height, 640);
  // Closed as the user closes it (the window manager's Alt+F4), it goes quietly: the library
  // warning check sees every line the program printed.
  run_tool("xdotool windowactivate --sync " + main + " key alt+F4");
  EXPECT_TRUE(eventually([] { return visible_window("Kelpa").empty(); }));
  stop_program();

  // The service is away: the window opens with its remembered frame on the offline page.
  auto port = service().port();
  service().stop();
  launch_program(origin);
  main = wait_for_window("Kelpa");
  ASSERT_FALSE(main.empty());
  EXPECT_TRUE(eventually([&] { return geometry(main) == before; }))
      << geometry(main) << ", was " << before;
  ASSERT_TRUE(eventually([] { return shows_button("Try again"); }, 60s));
  picture("windows-offline.png");

  // Back on the same address, "Try again" brings the service's page.
  fake_service::Options same_port;
  same_port.port = port;
  replace_service(same_port);
  ASSERT_EQ(service().origin(), origin) << service().error();
  ASSERT_TRUE(press("Try again"));
  EXPECT_TRUE(service().wait_for_requests(1, 30s));
  EXPECT_TRUE(eventually([] { return !shows_button("Try again"); }, 30s));
  picture("windows-back-online.png");

  // Gone again, a reload of the page gives the offline page too, not the engine's error text.
  service().stop();
  run_tool("xdotool windowactivate --sync " + main + " key F5");
  EXPECT_TRUE(eventually([] { return shows_button("Try again"); }, 30s));
}

}  // namespace
}  // namespace kelpa::desktop_tests
