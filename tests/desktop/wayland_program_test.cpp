// The whole program on a Wayland display with no X11 for it (weston, drawn in a window of the
// test's own X server, which the program is not told of): it says once what the desktop does
// instead, shows the tray, the popover, the main window and notifications, prints no library
// warning, and remembers no window place the desktop never told it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop_tools.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;
constexpr const char* kSocket = "kelpa-wayland";

class WaylandProgramTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // In this test's runtime folder, where the program looks for it too.
    weston_ = start_weston(root_ / "run", kSocket);
    ASSERT_NE(weston_, nullptr);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(weston_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // The program with the Wayland display and without the X server.
  GSubprocess* launch_on_wayland(GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE) {
    return launch({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", kSocket}}, flags);
  }

  // Presses the tray menu's item of that label; false when there is none or no answer came.
  bool press_tray_menu(const std::string& item, const std::string& label) {
    GVariant* menu = g_dbus_connection_call_sync(
        bus_, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (menu == nullptr) return false;
    GVariant* path_value = nullptr;
    g_variant_get(menu, "(v)", &path_value);
    std::string path = g_variant_get_string(path_value, nullptr);
    g_variant_unref(path_value);
    g_variant_unref(menu);
    GVariant* layout = g_dbus_connection_call_sync(
        bus_, item.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (layout == nullptr) return false;
    std::optional<std::int32_t> id;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; !id && i < g_variant_n_children(children); ++i) {
      GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
      std::int32_t child_id = 0;
      const char* text = nullptr;
      GVariant* props = g_variant_get_child_value(child, 1);
      g_variant_get_child(child, 0, "i", &child_id);
      if (g_variant_lookup(props, "label", "&s", &text) && label == text) id = child_id;
      g_variant_unref(props);
      g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, item.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  GSubprocess* weston_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

TEST_F(WaylandProgramTest, WithoutXWaylandEverythingShowsAndNoWindowPlaceIsMadeUp) {
  store_session();
  service().add_reminder({"wayland-1", "Stand-up in 5 minutes", "Room Kelp"});
  GSubprocess* program = launch_on_wayland(G_SUBPROCESS_FLAGS_STDERR_PIPE);
  ASSERT_NE(program, nullptr);
  auto errors = ErrorLines::read_from(program);
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  const std::string notice =
      "Kelpa Timer is running on Wayland without X11: the desktop decides where its windows go, "
      "so the timer's window opens where the desktop puts it instead of by the tray icon, and "
      "may not stay above other windows.";
  EXPECT_TRUE(eventually([&] { return errors->count(notice) == 1; }));
  // Signed in: the view is read, its reminder becomes a notification, the popover shows.
  ASSERT_TRUE(notifications_.wait_for_notifications(1));
  EXPECT_EQ(notifications_.received()[0].summary, "Stand-up in 5 minutes");
  // A second launch hands over to this one, which opens the main window at the web app.
  const std::size_t pages = service().requests_to("GET", "/focus").size();
  GSubprocess* second = launch_on_wayland();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(exit_code(second), 0);
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/focus", pages + 1, 60s));

  fs::create_directories(kArtefacts);
  std::this_thread::sleep_for(1500ms);  // let the pages paint for the picture
  run_tool("import -window root " + (kArtefacts / "wayland.png").string());

  // Quitting writes the settings: the popover was shown, and neither window has a place to
  // keep, since the desktop never said where they were.
  ASSERT_TRUE(press_tray_menu(item, "Quit Kelpa Timer"));
  EXPECT_EQ(exit_code(program), 0);
  auto saved = settings();
  ASSERT_FALSE(saved.is_discarded());
  EXPECT_EQ(saved["shown"], true);
  EXPECT_TRUE(saved["windowAt"].is_null()) << saved["windowAt"];
  EXPECT_TRUE(saved["mainFrame"].is_null()) << saved["mainFrame"];
  EXPECT_EQ(errors->count(notice), 1u);
}

}  // namespace
}  // namespace kelpa::desktop_tests
