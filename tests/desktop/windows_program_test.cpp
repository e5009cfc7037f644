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
#include <tuple>

#include "desktop/desktop_tools.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgram = KELPA_PROGRAM;
const fs::path kArtefacts = KELPA_ARTEFACTS;
const fs::path kPressButton = KELPA_PRESS_BUTTON;

struct Geometry {
  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The window's client area on the screen, as xwininfo reports it.
Geometry geometry(const std::string& id) {
  std::string info = run_tool("xwininfo -id " + id + " 2>/dev/null");
  auto field = [&](const std::string& name) {
    auto at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

// The one visible window with exactly this title, or "".
std::string visible_window(const std::string& title) {
  std::string ids = run_tool("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  return ids.find('\n') == std::string::npos ? ids : std::string();
}

bool keeps_above(const std::string& id) {
  return run_tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
         std::string::npos;
}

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

class WindowsProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = make_temp_folder("windows-home");
    setenv("HOME", home_.c_str(), 1);
    ASSERT_TRUE(start_unlocked_keyring("windows"));
    window_manager_ = start_window_manager();
    ASSERT_NE(window_manager_, nullptr);
  }

  static void TearDownTestSuite() {
    end_process(window_manager_);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void SetUp() override {
    root_ = make_temp_folder("windows");
    use_private_xdg_folders(root_);
    // Each test starts signed out; the one that needs a sign-in stores it.
    forget_stored_sign_in();
    ASSERT_TRUE(watcher_.start());
    ASSERT_TRUE(notifications_.start());
    ASSERT_NE(service_->port(), 0) << service_->error();
  }

  void TearDown() override {
    stop_program();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void store_session() { ASSERT_TRUE(keep_sign_in_to(*service_)); }

  fs::path settings_path() const { return root_ / "data" / "work.kelpa.timer" / "settings.json"; }

  void write_settings(const nlohmann::json& values) const {
    fs::create_directories(settings_path().parent_path());
    std::ofstream(settings_path()) << values.dump();
  }

  nlohmann::json settings() const {
    std::ifstream in(settings_path());
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  }

  void launch(const std::string& origin) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(launcher, "KELPA_URL", origin.c_str(), TRUE);
    const char* argv[] = {kProgram.c_str(), nullptr};
    GError* error = nullptr;
    program_ = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);
    ASSERT_NE(program_, nullptr) << (error ? error->message : "");
  }

  void stop_program() {
    if (program_ == nullptr) return;
    g_subprocess_send_signal(program_, SIGTERM);
    if (!eventually([&] { return g_subprocess_get_identifier(program_) == nullptr; }))
      g_subprocess_force_exit(program_);
    g_subprocess_wait(program_, nullptr, nullptr);
    g_object_unref(program_);
    program_ = nullptr;
    // The next start must not find this one's windows still on the screen.
    eventually(
        [] { return visible_window("Kelpa Timer").empty() && visible_window("Kelpa").empty(); });
  }

  // A start on a loaded machine (several of these tests at once) can take a while.
  std::string wait_for_window(const std::string& title) {
    std::string id;
    eventually([&] { return !(id = visible_window(title)).empty(); }, 60s);
    return id;
  }

  // A left click on the tray icon at this point of the screen, as the tray host reports it.
  void click_tray(int x, int y) {
    ASSERT_TRUE(eventually([&] { return !watcher_.items().empty(); }, 60s));
    std::string item = watcher_.items().front().service;
    run_tool("gdbus call --session --dest " + item +
             " --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate " +
             std::to_string(x) + " " + std::to_string(y) + " >/dev/null 2>&1");
  }

  static inline fs::path home_;
  static inline GSubprocess* window_manager_ = nullptr;
  fs::path root_;
  fake_desktop::FakeWatcher watcher_;
  fake_desktop::FakeNotificationServer notifications_;
  std::unique_ptr<fake_service::FakeService> service_ =
      std::make_unique<fake_service::FakeService>();
  GSubprocess* program_ = nullptr;
};

TEST_F(WindowsProgramTest, ThePopoverOpensByTheTrayFoldsKeepsAboveWhilePinnedAndStaysWhereMoved) {
  store_session();
  write_settings({{"mini", false}, {"shown", false}});
  launch(service_->origin());
  ASSERT_TRUE(service_->wait_for_requests_to("GET", "/api/v1/timer", 1, 60s));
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
  run_tool("xdotool windowmove " + popover + " 200 150");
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
  launch(service_->origin());
  popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(popover.empty());
  EXPECT_TRUE(eventually([&] {
    return geometry(popover) == Geometry{200, 150, 340, 560};
  })) << geometry(popover);
}

TEST_F(WindowsProgramTest, TheMainWindowKeepsItsFrameAndShowsTheOfflinePageWhileTheServiceIsAway) {
  std::string origin = service_->origin();
  launch(origin);
  std::string main = wait_for_window("Kelpa");
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(service_->wait_for_requests(1, 60s));
  run_tool("xdotool windowsize " + main + " 900 640");
  run_tool("xdotool windowmove " + main + " 60 40");
  // The frame's outer corner and the inner size.
  ASSERT_TRUE(eventually([&] {
    return settings()["mainFrame"] == nlohmann::json{60, 40, 900, 640};
  })) << settings();
  Geometry before = geometry(main);
  EXPECT_EQ(before.width, 900);
  EXPECT_EQ(before.height, 640);
  stop_program();

  // The service is away: the window opens with its remembered frame on the offline page.
  auto port = service_->port();
  service_->stop();
  launch(origin);
  main = wait_for_window("Kelpa");
  ASSERT_FALSE(main.empty());
  EXPECT_TRUE(eventually([&] { return geometry(main) == before; }))
      << geometry(main) << ", was " << before;
  ASSERT_TRUE(eventually([] { return shows_button("Try again"); }, 60s));
  picture("windows-offline.png");

  // Back on the same address, "Try again" brings the service's page.
  fake_service::Options same_port;
  same_port.port = port;
  service_ = std::make_unique<fake_service::FakeService>(same_port);
  ASSERT_EQ(service_->origin(), origin) << service_->error();
  ASSERT_TRUE(press("Try again"));
  EXPECT_TRUE(service_->wait_for_requests(1, 30s));
  EXPECT_TRUE(eventually([] { return !shows_button("Try again"); }, 30s));
  picture("windows-back-online.png");

  // Gone again, a reload of the page gives the offline page too, not the engine's error text.
  service_->stop();
  run_tool("xdotool windowactivate --sync " + main + " key F5");
  EXPECT_TRUE(eventually([] { return shows_button("Try again"); }, 30s));
}

}  // namespace
}  // namespace kelpa::desktop_tests
