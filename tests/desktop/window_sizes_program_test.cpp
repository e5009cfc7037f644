// The whole program's windows on a screen too small for their sizes (1280 × 800, the screen of
// make run's own X server): the main window, the expanded popover and the quick bar each open
// within the work area at scale 1 and 2, without a window manager (as make run has none) and
// under one (mutter), their frames included.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/top_panel.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;

// The window with the frame the window manager drew round it, device pixels.
Geometry framed(const std::string& id) {
  Geometry r = geometry(id);
  std::istringstream extents(
      run_tool("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null | grep -o '=.*' | tr -d '=,'"));
  int left = 0, right = 0, top = 0, bottom = 0;
  if (extents >> left >> right >> top >> bottom) {
    r = {r.x - left, r.y - top, r.width + left + right, r.height + top + bottom};
  }
  return r;
}

bool inside(const Geometry& r, const Geometry& area) {
  return r.width > 0 && r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}

struct Screen {
  const char* name;
  const char* gdk_scale;
  std::vector<const char*> window_manager;  // none: no window manager
  int panel_height = 0;                     // a panel along the top, device pixels; 0: none
};

std::ostream& operator<<(std::ostream& out, const Screen& screen) { return out << screen.name; }

class WindowSizesProgramTest : public ProgramFixture, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure() || GetParam().window_manager.empty()) return;
    std::string problem;
    window_manager_ = start_window_manager(&problem, GetParam().window_manager);
    ASSERT_NE(window_manager_, nullptr) << problem;
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(window_manager_);
  }

  GSubprocess* window_manager_ = nullptr;
};

// The main window asks for 1200 × 820 and at least 720 × 520, which the screen at scale 2
// (640 × 400) holds neither; the expanded popover asks for 560 lines.
TEST_P(WindowSizesProgramTest, EveryWindowOpensWithinTheWorkArea) {
  std::optional<TopPanel> panel;
  if (GetParam().panel_height > 0) {
    // Once the window manager keeps a work area, it takes the panel's out of it.
    ASSERT_TRUE(eventually(
        [] { return run_tool("xprop -root _NET_WORKAREA").find('=') != std::string::npos; }));
    panel.emplace(GetParam().panel_height);
    ASSERT_TRUE(panel->shown());
    ASSERT_TRUE(eventually([] { return work_area().y == GetParam().panel_height; }))
        << run_tool("xprop -root _NET_WORKAREA");
  }
  const Geometry area = work_area();
  store_session();
  write_settings({{"mini", false}});
  const Environment scale{{"GDK_SCALE", GetParam().gdk_scale}};
  ASSERT_NE(launch({}, scale), nullptr);
  const std::string main = wait_for_window("Kelpa");
  const std::string popover = wait_for_window("Kelpa Timer");
  ASSERT_FALSE(main.empty()) << "the main window did not open";
  ASSERT_FALSE(popover.empty()) << "the popover did not open";
  ASSERT_NE(launch({"kelpa://quick-bar"}, scale), nullptr);
  const std::string bar = wait_for_window("Kelpa quick bar");
  ASSERT_FALSE(bar.empty()) << "the quick bar did not open";

  for (const auto& [name, id] : {std::pair{"main window", main}, std::pair{"popover", popover},
                                 std::pair{"quick bar", bar}}) {
    EXPECT_TRUE(eventually([&] { return inside(framed(id), area); }))
        << name << ": " << framed(id) << " in " << area;
  }
  fs::create_directories(kArtefacts);
  run_tool("import -window root " +
           (kArtefacts / (std::string("window-sizes-") + GetParam().name + ".png")).string());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowSizesProgramTest,
    ::testing::Values(Screen{"Scale1", "1", {}}, Screen{"Scale2", "2", {}},
                      // Its frame, left out of the window's own hints.
                      Screen{"Scale2UnderMutter", "2", {"mutter", "--x11", "--replace"}},
                      // A panel of an odd height: half a logical pixel of it is still panel.
                      Screen{"Scale2UnderAnOddPanel", "2", {"openbox", "--sm-disable"}, 29}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::desktop_tests
