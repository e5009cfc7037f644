// The whole program on the X11 display a Wayland compositor serves (XWayland), as on the
// Wayland sessions of GNOME and sway: mutter drawn in a window of the test's X server, whose
// keys and pointer it passes on, and sway with no screen at all. The X tools of the test ask the
// compositor's X11 display; the keys a user types go through the compositor.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "support/time_scale.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;

// What a compositor's own clients are given: its X11 display and the key to it.
struct XWaylandDisplay {
  std::string display;
  std::string authority;  // empty where the display asks for none
};

// Starts `command` (a compositor that runs its last arguments as its client) and reads the
// display its client was given; none when it didn't come up.
std::optional<XWaylandDisplay> start_compositor(std::vector<std::string> command,
                                                const fs::path& told,
                                                const std::vector<std::string>& env,
                                                GSubprocess** process) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  for (const std::string& pair : env) {
    const auto eq = pair.find('=');
    g_subprocess_launcher_setenv(launcher, pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(),
                                 TRUE);
  }
  std::vector<const char*> argv;
  for (const std::string& arg : command) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  *process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
  g_object_unref(launcher);
  if (*process == nullptr) return std::nullopt;
  XWaylandDisplay shown;
  if (!eventually(
          [&] {
            std::ifstream in(told);
            return static_cast<bool>(std::getline(in, shown.display)) && !shown.display.empty() &&
                   (std::getline(in, shown.authority), true);
          },
          60s))
    return std::nullopt;
  // The display answers once XWayland is up.
  const std::string ask = "XAUTHORITY='" + shown.authority + "' xdpyinfo -display '" +
                          shown.display + "' >/dev/null 2>&1";
  if (!eventually([&] { return std::system(ask.c_str()) == 0; }, 60s)) {
    std::fprintf(stderr, "%s never answered\n", shown.display.c_str());
    return std::nullopt;
  }
  return shown;
}

// The program's windows on XWayland under a compositor; the test's X tools ask that display.
class XWaylandFixture : public ProgramFixture {
 protected:
  void TearDown() override {
    ProgramFixture::TearDown();
    // Asked to end, it takes XWayland with it and leaves no display's lock behind.
    if (compositor_ != nullptr) {
      g_subprocess_send_signal(compositor_, SIGTERM);
      eventually([&] { return g_subprocess_get_identifier(compositor_) == nullptr; }, 10s);
    }
    end_process(compositor_);
    if (!host_display_.empty()) setenv("DISPLAY", host_display_.c_str(), 1);
    if (!host_authority_.empty()) setenv("XAUTHORITY", host_authority_.c_str(), 1);
  }

  // Points this test's X tools and the programs it launches at `shown`.
  void use_display(const XWaylandDisplay& shown) {
    host_display_ = std::getenv("DISPLAY");
    if (const char* authority = std::getenv("XAUTHORITY")) host_authority_ = authority;
    setenv("DISPLAY", shown.display.c_str(), 1);
    if (!shown.authority.empty()) setenv("XAUTHORITY", shown.authority.c_str(), 1);
  }

  fs::path told_path() const { return root_ / "told-display"; }
  // The client that writes down what the compositor gave it, and stays: mutter ends with it.
  std::string tell_display_command() const {
    return "echo \"$DISPLAY\" > '" + told_path().string() +
           ".part' && echo \"${XAUTHORITY:-}\" >> '" + told_path().string() + ".part' && mv '" +
           told_path().string() + ".part' '" + told_path().string() + "' && exec sleep infinity";
  }

  GSubprocess* compositor_ = nullptr;
  // The test's own X server (which mutter reads its input from), and the key to it.
  std::string host_display_;
  std::string host_authority_;
};

// mutter's Wayland session in a window of the test's X server, XWayland started with it.
class MutterWaylandTest : public XWaylandFixture {
 protected:
  void SetUp() override {
    XWaylandFixture::SetUp();
    if (HasFatalFailure()) return;
    auto shown =
        start_compositor({"mutter", "--wayland", "--nested", "--wayland-display", "kelpa-mutter",
                          "--", "sh", "-c", tell_display_command()},
                         told_path(), {"MUTTER_DEBUG_DUMMY_MODE_SPECS=1280x800"}, &compositor_);
    ASSERT_TRUE(shown) << "mutter's Wayland session did not come up";
    use_display(*shown);
  }

  // Input as a user gives it: to the test's X server, whose window mutter draws in.
  void user_input(const std::string& xdotool_arguments) {
    ASSERT_EQ(std::system(on_host("xdotool " + xdotool_arguments).c_str()), 0);
  }
  std::string on_host(const std::string& command) const {
    return "DISPLAY='" + host_display_ + "' XAUTHORITY='" + host_authority_ + "' " + command;
  }
  static std::string active_window() { return run_tool("xdotool getactivewindow 2>/dev/null"); }
  std::string typed_after(std::size_t told) {
    auto requests = service().requests_to("GET", "/quick/typed");
    if (requests.size() <= told) return "";
    return requests.back().query_value("text").value_or("");
  }
};

// The bar opened by its shortcut (the X11 key grab, which sees keys over XWayland windows) while
// the program's main window has the keyboard takes it, as the bar opened by a link does.
TEST_F(MutterWaylandTest, TheBarOpenedByItsShortcutTakesTheKeyboardFromTheMainWindow) {
  store_session();
  launch({}, {{"WAYLAND_DISPLAY", "kelpa-mutter"}, {"XDG_SESSION_TYPE", "wayland"}});
  std::string main_window;
  ASSERT_TRUE(eventually([&] { return !(main_window = visible_window("Kelpa")).empty(); }, 60s));
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/quick/loaded", 1, 30s));
  const Geometry main = geometry(main_window);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // The user works in the main window, then asks for the bar.
    user_input("mousemove " + std::to_string(main.x + main.width / 2) + " " +
               std::to_string(main.y + main.height / 2) + " click 1");
    ASSERT_TRUE(eventually([&] { return active_window() == main_window; }));
    user_input("type --delay 60 xyz");
    // Keys typed at once, before the bar is up, may still reach the window that had them; they
    // must not keep the bar from taking the keyboard.
    user_input("key alt+shift+space type --delay 60 def");
    std::string bar;
    ASSERT_TRUE(eventually([&] { return !(bar = visible_window("Kelpa quick bar")).empty(); }));
    // Active, and the X server's input focus there too (XWayland sets it a moment later).
    EXPECT_TRUE(eventually(
        [&] {
          return active_window() == bar && run_tool("xdotool getwindowfocus 2>/dev/null") == bar;
        },
        10s))
        << "the active window is " << run_tool("xdotool getactivewindow getwindowname 2>&1");
    const std::size_t told = service().requests_to("GET", "/quick/typed").size();
    user_input("type --delay 60 abc");
    EXPECT_TRUE(eventually([&] { return typed_after(told).ends_with("abc"); }))
        << "the bar's field got \"" << typed_after(told) << "\"";
    if (round == 0) {
      fs::create_directories(kArtefacts);
      run_tool(
          on_host("import -window root " + (kArtefacts / "quick-bar-mutter-wayland.png").string()));
    }
    user_input("key alt+shift+space");
    ASSERT_TRUE(eventually([] { return visible_window("Kelpa quick bar").empty(); }));
  }
}

// sway with no screen (one 1920 × 1080 output) and waybar along its top, XWayland started
// with it. sway will not run as root: there it runs as nobody, and lets root's clients in.
class SwayTest : public XWaylandFixture {
 protected:
  void SetUp() override {
    XWaylandFixture::SetUp();
    if (HasFatalFailure()) return;
    const fs::path runtime = root_ / "sway-run";
    fs::create_directories(runtime);
    fs::permissions(root_, fs::perms::all);
    const fs::path config = root_ / "sway-config";
    const fs::path bar = root_ / "waybar.json";
    std::ofstream(bar) << R"({"layer": "top", "position": "top", "height": 30,
                             "modules-center": ["clock"]})";
    std::ofstream(config) << "output HEADLESS-1 resolution 1920x1080\n"
                             "exec waybar -c "
                          << bar.string()
                          << "\n"
                             "exec sh -c 'xhost +si:localuser:root >/dev/null; "
                          << tell_display_command_quoted() << "'\n";
    std::vector<std::string> command{"sway", "-c", config.string()};
    if (geteuid() == 0) {
      run_tool("chown nobody:nogroup '" + runtime.string() + "'");
      command.insert(command.begin(),
                     {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    fs::permissions(runtime, fs::perms::owner_all);
    auto shown = start_compositor(command, told_path(),
                                  {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                   "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + root_.string()},
                                  &compositor_);
    ASSERT_TRUE(shown) << "sway did not come up";
    use_display({shown->display, {}});
    wayland_ = (runtime / "wayland-1").string();
    for (const auto& entry : fs::directory_iterator(runtime)) {
      if (entry.path().filename().string().starts_with("sway-ipc."))
        setenv("SWAYSOCK", entry.path().c_str(), 1);
    }
  }

  // What sway itself runs (a shell line, each quote closed) to write down its display.
  std::string tell_display_command_quoted() const {
    const std::string path = told_path().string();
    return "echo $DISPLAY > " + path + ".part && mv " + path + ".part " + path;
  }

  GSubprocess* launch_program() {
    return launch({}, {{"WAYLAND_DISPLAY", wayland_}, {"XDG_SESSION_TYPE", "wayland"}});
  }

  // A window of sway's tree as swaymsg reports it: its rectangle, and whether it has the focus.
  struct SwayWindow {
    Geometry rect;
    bool focused = false;
  };
  static std::optional<SwayWindow> sway_window(const std::string& title) {
    const std::string out = run_tool(
        "swaymsg -t get_tree 2>/dev/null | python3 -c \"import json,sys\n"
        "def walk(n):\n"
        "  if n.get('name') == sys.argv[1] and n.get('type') in ('con', 'floating_con'):\n"
        "    r = n['rect']; print(r['x'], r['y'], r['width'], r['height'], int(n['focused']))\n"
        "  for c in n.get('nodes', []) + n.get('floating_nodes', []): walk(c)\n"
        "walk(json.load(sys.stdin))\" '" +
        title + "'");
    std::istringstream in(out);
    SwayWindow window;
    int focused = 0;
    if (!(in >> window.rect.x >> window.rect.y >> window.rect.width >> window.rect.height >>
          focused))
      return std::nullopt;
    window.focused = focused != 0;
    return window;
  }
  // The output's usable area: the workspace's rectangle, less the bar.
  static Geometry usable_area() {
    std::istringstream in(run_tool(
        "swaymsg -t get_workspaces 2>/dev/null | python3 -c \"import json,sys\n"
        "r = json.load(sys.stdin)[0]['rect']; print(r['x'], r['y'], r['width'], r['height'])\""));
    Geometry area;
    in >> area.x >> area.y >> area.width >> area.height;
    return area;
  }

  // A left click on the tray icon, as waybar's tray sends it.
  void click_tray() {
    const std::string item = tray_item();
    ASSERT_FALSE(item.empty());
    run_tool("gdbus call --session --dest " + item +
             " --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate " +
             "1800 12 >/dev/null 2>&1");
  }

  std::string wayland_;
};

// The full popover, with a saved height taller than the screen, fits the output's usable area.
TEST_F(SwayTest, TheFullPopoverFitsTheOutputsUsableArea) {
  store_session();
  write_settings({{"mini", false}, {"height", 2000}});
  launch_program();
  ASSERT_TRUE(eventually([] { return !popover_window().empty(); }, 60s));
  Geometry area;
  ASSERT_TRUE(eventually([&] {
    area = usable_area();
    return area.height > 0 && area.height < 1080;
  })) << "no bar took its part of the output";
  std::optional<SwayWindow> popover;
  // Once sway has put it where it stays.
  ASSERT_TRUE(eventually([&] { return (popover = sway_window("Kelpa Timer")).has_value(); }));
  std::this_thread::sleep_for(kelpa::testing::scaled(1s));
  popover = sway_window("Kelpa Timer");
  ASSERT_TRUE(popover);
  EXPECT_GE(popover->rect.y, area.y);
  EXPECT_LE(popover->rect.y + popover->rect.height, area.y + area.height);
  const Geometry x_window = geometry(popover_window());
  EXPECT_LE(x_window.y + x_window.height, area.y + area.height);
}

// On sway's Wayland itself (no X11 display given), the opened-out popover, with a saved height
// taller than the screen, fits the output's usable area: its size is the program's to choose.
TEST_F(SwayTest, OnWaylandItselfTheFullPopoverFitsTheOutputsUsableArea) {
  store_session();
  write_settings({{"mini", false}, {"height", 2000}});
  launch({}, {{"WAYLAND_DISPLAY", wayland_}, {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", {}}});
  std::optional<SwayWindow> popover;
  ASSERT_TRUE(eventually([&] { return (popover = sway_window("Kelpa Timer")).has_value(); }, 60s));
  const Geometry area = usable_area();
  std::this_thread::sleep_for(kelpa::testing::scaled(1s));
  popover = sway_window("Kelpa Timer");
  ASSERT_TRUE(popover);
  EXPECT_GE(popover->rect.y, area.y) << popover->rect << " in " << area;
  EXPECT_LE(popover->rect.y + popover->rect.height, area.y + area.height)
      << popover->rect << " in " << area;
}

// sway puts the popover where it likes (its centre, below the bar): that place is sway's, and
// none is kept as the user's.
TEST_F(SwayTest, SwaysOwnPlacementKeepsNoPlace) {
  store_session();
  write_settings({{"mini", false}});
  launch_program();
  ASSERT_TRUE(eventually([] { return sway_window("Kelpa Timer").has_value(); }, 60s));
  // Past the program's save of a moved popover (600 ms after the last move).
  std::this_thread::sleep_for(kelpa::testing::scaled(2s));
  EXPECT_TRUE(settings()["windowAt"].is_null())
      << settings().dump() << "; sway has it at " << sway_window("Kelpa Timer")->rect;
}

// sway gives no window the focus it asks for (it marks it urgent): a tray click on the shown
// popover that another window has the focus from still brings it to the front with the
// keyboard, and the next click hides it.
TEST_F(SwayTest, ATrayClickOnTheShownPopoverWithoutTheFocusGivesItTheFocus) {
  store_session();
  write_settings({{"mini", false}});
  launch_program();
  ASSERT_TRUE(eventually([] { return !popover_window().empty(); }, 60s));
  ASSERT_TRUE(eventually([] { return !visible_window("Kelpa").empty(); }, 60s));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // The user works in the main window.
    run_tool("swaymsg '[title=\"^Kelpa$\"] focus' >/dev/null 2>&1");
    ASSERT_TRUE(eventually([] {
      auto main = sway_window("Kelpa");
      return main && main->focused;
    }));
    ASSERT_FALSE(popover_window().empty());
    // Past the moment in which a click that took the focus away hides the popover.
    std::this_thread::sleep_for(kelpa::testing::scaled(500ms));
    click_tray();
    EXPECT_TRUE(eventually([] {
      auto popover = sway_window("Kelpa Timer");
      return popover && popover->focused;
    })) << "the popover did not get the focus";
    click_tray();
    EXPECT_TRUE(eventually([] { return popover_window().empty(); })) << "it was not hidden";
    click_tray();
    ASSERT_TRUE(eventually([] { return !popover_window().empty(); }));
  }
}

}  // namespace
}  // namespace kelpa::desktop_tests
