// The program's windows on a screen with a window manager (openbox) and no compositing manager,
// at GDK_SCALE 1 and 2, read back from the screen's own pixels: no window asks for transparency,
// the popover's mini bar and the quick bar fill their corners, what another window leaves behind
// when it goes away is painted again, and a compositing manager that ends leaves no clear
// corners behind.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_tools.hpp"

// Last: Xlib's macros (None, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;
const fs::path kPressButton = KELPA_PRESS_BUTTON;
// The background of the fake service's pages, the quick page's card among them.
constexpr std::uint32_t kServicePage = 0x120e12;

// The popover's cards are dark in every look: a light or white pixel is none of the card's.
bool dark(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xff) < 0x60 && ((rgb >> 8) & 0xff) < 0x60 && (rgb & 0xff) < 0x60;
}

using Rect = Geometry;

// The client area of the one visible window with exactly this title; width 0 when there is none.
Rect window_rect(const std::string& title, std::string* id_out = nullptr) {
  const std::string id = visible_window(title);
  if (id.empty()) return {};
  if (id_out != nullptr) *id_out = id;
  return geometry(id);
}

int window_depth(const std::string& id) {
  std::string info = run_tool("xwininfo -id " + id + " 2>/dev/null");
  auto at = info.find("Depth:");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

// The screen as it shows, read from the root window: 0xRRGGBB per pixel, row by row.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool open() const { return display_ != nullptr; }

  // True while a compositing manager owns the screen.
  bool composited() {
    Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(display_, selection) != 0;
  }

  std::vector<std::uint32_t> pixels(const Rect& r) {
    std::vector<std::uint32_t> out;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.reserve(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x)
        out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
    }
    XDestroyImage(image);
    return out;
  }

  std::uint32_t pixel(int x, int y) {
    auto one = pixels({x, y, 1, 1});
    return one.empty() ? 0xdeadu : one[0];
  }

  // A plain light window of another client above everything in `r`, until `uncover`.
  void cover(const Rect& r) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xf4f4f4;
    cover_ = XCreateWindow(display_, DefaultRootWindow(display_), r.x, r.y,
                           static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover_);
    XSync(display_, False);
  }
  void uncover() {
    XDestroyWindow(display_, cover_);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window cover_ = 0;
};

// How many of `now` differ from `was` by more than a rounding step in any channel.
std::size_t differing(const std::vector<std::uint32_t>& was,
                      const std::vector<std::uint32_t>& now) {
  if (was.size() != now.size()) return std::max(was.size(), now.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < was.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      int a = static_cast<int>((was[i] >> shift) & 0xff);
      int b = static_cast<int>((now[i] >> shift) & 0xff);
      if (std::abs(a - b) > 6) {
        ++count;
        break;
      }
    }
  }
  return count;
}

std::string hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

class OpaqueScreenProgramTest : public WindowManagedProgramFixture,
                                public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(screen_.open());
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(compositor_);
  }

  // Starts the program at the test's scale and waits for the main window, the mini bar with its
  // page, and the quick bar shown by its shortcut.
  void start_program() {
    const int scale = GetParam();
    // Signed out: the main window and the popover's mini bar show at start.
    ASSERT_NE(launch({}, {{"GDK_SCALE", std::to_string(scale)}}), nullptr);
    ASSERT_TRUE(
        eventually([&] { return (main_ = window_rect("Kelpa", &main_id_)).width > 0; }, 60s));
    ASSERT_TRUE(
        eventually([&] { return (bar_ = window_rect("Kelpa Timer", &bar_id_)).width > 0; }, 60s));
    ASSERT_EQ(bar_.height, 48 * scale);
    // The mini bar's page is up once its button is there.
    ASSERT_TRUE(eventually(
        [] {
          return std::system(
                     ("/usr/bin/python3 " + kPressButton.string() + " --find 'Sign in' 2>/dev/null")
                         .c_str()) == 0;
        },
        60s));
    // The fake service's quick page paints a rounded card on a clear body.
    run_tool("xdotool key alt+shift+space");
    ASSERT_TRUE(eventually(
        [&] { return (quick_ = window_rect("Kelpa quick bar", &quick_id_)).width > 0; }));
    // Each page has painted: the main window's and the quick bar's their own colour, the mini
    // bar its card.
    const int in = 4 * scale;
    EXPECT_TRUE(
        eventually([&] { return screen_.pixel(main_.x + in, main_.y + in) == kServicePage; }, 60s))
        << "main window: " << hex(screen_.pixel(main_.x + in, main_.y + in));
    if (!eventually(
            [&] {
              return screen_.pixel(quick_.x + in, quick_.y + quick_.height / 2) == kServicePage;
            },
            60s)) {
      // The screen and the bar's own pixels tell a page that never drew from a screen that
      // never showed what it drew.
      picture("quick-bar-unpainted");
      window_picture(quick_id_, "quick-bar-unpainted-window");
      ADD_FAILURE() << "quick bar first found at " << quick_ << ", now at "
                    << window_rect("Kelpa quick bar") << ": "
                    << hex(screen_.pixel(quick_.x + in, quick_.y + quick_.height / 2));
    }
    EXPECT_TRUE(eventually([&] {
      return dark(screen_.pixel(bar_.x + in, bar_.y + bar_.height / 2));
    })) << "mini bar: "
        << hex(screen_.pixel(bar_.x + in, bar_.y + bar_.height / 2));
    settled(bar_);
    settled(quick_);
  }

  // Waits until the pixels of `r` stop changing (a page has painted); they are the result.
  std::vector<std::uint32_t> settled(const Rect& r) {
    std::vector<std::uint32_t> last = screen_.pixels(r);
    eventually([&] {
      auto now = screen_.pixels(r);
      bool same = differing(last, now) == 0;
      last = std::move(now);
      return same;
    });
    return last;
  }

  // Covers `r` with another client's window, takes it away, and expects the screen there to
  // come back to what it showed before.
  void expect_repainted_after_cover(const Rect& r, const std::string& what) {
    auto before = settled(r);
    screen_.cover(r);
    ASSERT_TRUE(eventually([&] { return screen_.pixel(r.x + 1, r.y + 1) == 0xf4f4f4u; }));
    screen_.uncover();
    EXPECT_TRUE(eventually([&] { return differing(before, screen_.pixels(r)) == 0; }, 10s))
        << what << ": " << differing(before, screen_.pixels(r)) << " of " << before.size()
        << " pixels of " << r << " stayed as the covering window left them";
  }

  // The four corners of `r`, `inset` pixels in, against the page's own background at `inside_x`
  // pixels in, mid-height; once they match, or the last differences.
  void expect_filled_corners(const Rect& r, int inset, int inside_x, const std::string& what) {
    const int right = r.x + r.width - 1 - inset;
    const int bottom = r.y + r.height - 1 - inset;
    std::string differences;
    EXPECT_TRUE(eventually(
        [&] {
          const std::uint32_t page = screen_.pixel(r.x + inside_x, r.y + r.height / 2);
          differences.clear();
          for (auto [x, y] : {std::pair{r.x + inset, r.y + inset}, std::pair{right, r.y + inset},
                              std::pair{r.x + inset, bottom}, std::pair{right, bottom}}) {
            if (std::uint32_t at = screen_.pixel(x, y); at != page)
              differences += " (" + std::to_string(x) + ", " + std::to_string(y) + ") " + hex(at) +
                             " for the page's " + hex(page) + ";";
          }
          if (!dark(page)) differences += " the card itself is " + hex(page) + ";";
          return differences.empty();
        },
        10s))
        << what << " of " << r << " at scale " << GetParam() << ":" << differences;
  }

  // Corners 2 logical pixels in, inside the cards' 1-pixel borders, are the card's own colour
  // (the page's at 4 pixels in, mid-height); the cards' rounding would leave them the web view's
  // white, or black where a clear window is not blended.
  void expect_filled_bar_corners(const std::string& when) {
    const int scale = GetParam();
    expect_filled_corners(bar_, 2 * scale, 4 * scale, "mini bar corner " + when);
    expect_filled_corners(quick_, 2 * scale, 4 * scale, "quick bar corner " + when);
  }

  void picture(const std::string& name) {
    fs::create_directories(kArtefacts);
    run_tool("import -window root " +
             (kArtefacts / (name + "-" + std::to_string(GetParam()) + ".png")).string());
  }

  void window_picture(const std::string& id, const std::string& name) {
    fs::create_directories(kArtefacts);
    run_tool("import -window " + id + " " +
             (kArtefacts / (name + "-" + std::to_string(GetParam()) + ".png")).string());
  }

  GSubprocess* compositor_ = nullptr;
  Screen screen_;
  std::string main_id_;
  std::string bar_id_;
  std::string quick_id_;
  Rect main_;
  Rect bar_;
  Rect quick_;
};

TEST_P(OpaqueScreenProgramTest, EveryWindowIsOpaqueFillsItsCornersAndRepaintsWhatACoverLeft) {
  const int scale = GetParam();
  ASSERT_FALSE(screen_.composited());
  ASSERT_NO_FATAL_FAILURE(start_program());
  for (const auto& [id, what] : {std::pair{main_id_, "main window"}, std::pair{bar_id_, "mini bar"},
                                 std::pair{quick_id_, "quick bar"}})
    EXPECT_EQ(window_depth(id), 24) << what << " asked for a visual with alpha";
  expect_filled_bar_corners("with no compositing manager");
  picture("opaque-screen");

  // Another window over a part of each, then gone (a tooltip, a menu, the popover itself).
  expect_repainted_after_cover(
      {quick_.x + quick_.width / 2, quick_.y, quick_.width / 2, quick_.height}, "quick bar");
  run_tool("xdotool key alt+shift+space");
  ASSERT_TRUE(eventually([&] { return window_rect("Kelpa quick bar").width == 0; }));
  expect_repainted_after_cover({bar_.x, bar_.y, bar_.width, 16 * scale}, "mini bar");
  // Above the quick bar's place, which it left to the main window when it hid.
  expect_repainted_after_cover(
      {main_.x + 20 * scale, main_.y + 20 * scale, 300 * scale, 90 * scale}, "main window");
}

TEST_P(OpaqueScreenProgramTest, AClearWindowTurnsOpaqueWhenTheCompositingManagerEnds) {
  const char* argv[] = {"xcompmgr", nullptr};
  compositor_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr);
  ASSERT_NE(compositor_, nullptr);
  ASSERT_TRUE(eventually([&] { return screen_.composited(); })) << "xcompmgr took no screen";
  ASSERT_NO_FATAL_FAILURE(start_program());
  // Blended, the bars are clear windows.
  EXPECT_EQ(window_depth(bar_id_), 32);
  EXPECT_EQ(window_depth(quick_id_), 32);

  end_process(compositor_);
  ASSERT_TRUE(eventually([&] { return !screen_.composited(); }));
  expect_filled_bar_corners("after the compositing manager ended");
  picture("compositor-ended");
}

INSTANTIATE_TEST_SUITE_P(Scales, OpaqueScreenProgramTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
}  // namespace kelpa::desktop_tests
