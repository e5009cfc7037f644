// The whole program's tray icon in GNOME Shell's top bar (gnome-shell on X11 with its
// StatusNotifier extension), start after start: the extension at times drops an item it could
// not read, and the icon must still be there every time. The icon counts as shown once the
// extension asks the program for its menu, which it does only for an icon it shows.
// KELPA_GNOME_SHELL_STARTS sets how many starts (3 unless set).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/tray_item.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;
constexpr const char* kExtension = "ubuntu-appindicators@ubuntu.com";

int starts() {
  const char* text = std::getenv("KELPA_GNOME_SHELL_STARTS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

// The unique names the shell asked for a menu layout, seen by a monitor of the bus.
class MenuRequests {
 public:
  bool start() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    monitor_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (monitor_ == nullptr) return false;
    g_dbus_connection_add_filter(monitor_, &MenuRequests::seen, this, nullptr);
    const char* rules[] = {
        "type='method_call',interface='com.canonical.dbusmenu',member='GetLayout'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }
  ~MenuRequests() {
    if (monitor_ != nullptr) {
      g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
      g_object_unref(monitor_);
    }
  }
  bool asked(const std::string& unique_name) {
    std::lock_guard lock(mutex_);
    return destinations_.contains(unique_name);
  }

 private:
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    auto* requests = static_cast<MenuRequests*>(self);
    if (const char* to = g_dbus_message_get_destination(message)) {
      std::lock_guard lock(requests->mutex_);
      requests->destinations_.insert(to);
    }
    // Taken here: a monitor that answered a call it saw would be put off the bus.
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* monitor_ = nullptr;
  std::mutex mutex_;
  std::set<std::string> destinations_;
};

class GnomeShellTrayTest : public ProgramFixture {
 protected:
  GnomeShellTrayTest() { fake_tray_host_ = false; }

  void SetUp() override {
    ProgramFixture::SetUp();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
    // The test's bus starts no dconf: the settings go to GLib's key file in the test's own
    // config folder, for gsettings and the shell alike.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    for (const char* change : {"enabled-extensions \"['ubuntu-appindicators@ubuntu.com']\"",
                               "disable-user-extensions false"}) {
      run_tool(std::string("gsettings set org.gnome.shell ") + change);
    }
    ASSERT_NE(run_tool("gsettings get org.gnome.shell enabled-extensions").find(kExtension),
              std::string::npos);
    fs::create_directories(kArtefacts);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    g_subprocess_launcher_set_stderr_file_path(launcher, (kArtefacts / "gnome-shell.log").c_str());
    // Its login manager wants a system bus; this one answers, with nobody behind the names.
    g_subprocess_launcher_setenv(launcher, "DBUS_SYSTEM_BUS_ADDRESS",
                                 g_getenv("DBUS_SESSION_BUS_ADDRESS"), TRUE);
    const char* argv[] = {"gnome-shell", "--x11", "--replace", "--sm-disable", nullptr};
    shell_ = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
    g_object_unref(launcher);
    ASSERT_NE(shell_, nullptr) << "gnome-shell could not be started";
    ASSERT_TRUE(eventually([&] { return !owner("org.kde.StatusNotifierWatcher").empty(); }, 90s))
        << "the shell's extension took no StatusNotifierWatcher; see gnome-shell.log";
    ASSERT_TRUE(menu_requests_.start());
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    end_process(shell_);
    if (bus_ != nullptr) g_object_unref(bus_);
    unsetenv("GSETTINGS_BACKEND");
  }

  std::string owner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return {};
    const char* unique = nullptr;
    g_variant_get(reply, "(&s)", &unique);
    std::string out = unique;
    g_variant_unref(reply);
    return out;
  }

  std::vector<std::string> registered_items() {
    std::vector<std::string> out;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return out;
    GVariant* list = nullptr;
    g_variant_get(reply, "(v)", &list);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* entry = nullptr;
    while (g_variant_iter_next(&iter, "&s", &entry)) out.emplace_back(entry);
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
  }

  GDBusConnection* bus_ = nullptr;
  GSubprocess* shell_ = nullptr;
  MenuRequests menu_requests_;
};

TEST_F(GnomeShellTrayTest, TheIconIsInTheTopBarOnEveryStart) {
  const int total = starts();
  for (int start = 1; start <= total; ++start) {
    SCOPED_TRACE(::testing::Message() << "start " << start << " of " << total);
    GSubprocess* program = launch({"--autostart"});
    ASSERT_NE(program, nullptr);
    const std::string item =
        std::string("org.kde.StatusNotifierItem-") + g_subprocess_get_identifier(program) + "-1";
    std::string unique;
    ASSERT_TRUE(eventually([&] { return !(unique = owner(item)).empty(); }, 60s));
    // Shown: the shell asked for the icon's menu. A start whose item the extension dropped gets
    // there only by registering again.
    EXPECT_TRUE(
        eventually([&] { return menu_requests_.asked(unique) || menu_requests_.asked(item); }, 60s))
        << "the shell never showed the icon; its items: " << registered_items().size();
    if (start == 1)
      run_tool("import -window root " + (kArtefacts / "gnome-shell-tray.png").string());
    ASSERT_TRUE(click_menu(bus_, item, string_property(bus_, item, "Menu"), 5));
    EXPECT_EQ(exit_code(program), 0);
  }
}

}  // namespace
}  // namespace kelpa::desktop_tests
