// The whole program on the X11 display a Wayland compositor serves (XWayland), as on the
// Wayland sessions of GNOME and sway: mutter drawn in a window of the test's X server, whose
// keys and pointer it passes on, and sway with no screen at all. The X tools of the test ask the
// compositor's X11 display; the keys a user types go through the compositor.

#include <gio/gio.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelpa::desktop_tests
