// The real program on an X server and session bus of its own, against the fake service, the
// fake tray watcher and notification server, and an unlocked keyring: what a user sees at
// start, the tray read back over D-Bus, quitting, and a second launch's hand-over.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/tray_item.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/held_instance_folder.hpp"
#include "support/time_scale.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kArtefacts = KELPA_ARTEFACTS;

class ProgramTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // Runs a launch to its end: its exit code (-1 when it did not exit) and standard output.
  std::pair<int, std::string> run_to_end(const std::vector<std::string>& extra_args,
                                         const Environment& env = {}) {
    GSubprocess* process = launch(extra_args, env, G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    if (process == nullptr) return {-1, {}};
    char* out = nullptr;
    g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, nullptr, nullptr);
    std::string text = out != nullptr ? out : "";
    g_free(out);
    return {exit_code(process), text};
  }

  GVariant* item_property(const std::string& item, const char* name) {
    return desktop_tests::item_property(bus_, item, name);
  }
  std::string string_property(const std::string& item, const char* name) {
    return desktop_tests::string_property(bus_, item, name);
  }

  // The tooltip's title (where the tray shows its text) and body.
  std::pair<std::string, std::string> tooltip(const std::string& item) {
    GVariant* value = item_property(item, "ToolTip");
    if (value == nullptr) return {};
    const char* icon = nullptr;
    GVariant* pixmaps = nullptr;
    const char* title = nullptr;
    const char* text = nullptr;
    g_variant_get(value, "(&s@a(iiay)&s&s)", &icon, &pixmaps, &title, &text);
    std::pair<std::string, std::string> out{title, text};
    g_variant_unref(pixmaps);
    g_variant_unref(value);
    return out;
  }

  std::vector<MenuEntry> menu(const std::string& item, const std::string& path) {
    return desktop_tests::menu(bus_, item, path);
  }
  bool click_menu(const std::string& item, const std::string& path, std::int32_t id) {
    return desktop_tests::click_menu(bus_, item, path, id);
  }

  // Visible top-level windows of the program ("Kelpa Timer" and the main window "Kelpa"): X id
  // and width.
  static std::vector<std::pair<std::string, int>> visible_windows() {
    std::vector<std::pair<std::string, int>> out;
    for (const std::string& id : windows_named("^Kelpa( Timer)?$"))
      out.emplace_back(id, geometry(id).width);
    return out;
  }

  // A settings file that names every setting, unset unless `changes` gives it: the file the
  // settings table writes for no setting at all, so a new setting is in it too.
  void write_every_setting(const nlohmann::ordered_json& changes) {
    auto settings = nlohmann::ordered_json::parse(
        kelpa::testing::read_file(KELPA_SOURCE_DIR "/tests/app/data/settings_unset.json"));
    for (const auto& [key, value] : changes.items()) {
      ASSERT_TRUE(settings.contains(key)) << key << " is no setting";
      settings[key] = value;
    }
    write_settings(settings);
  }

  std::string instance_socket() const { return (instance_folder() / "instance.sock").string(); }

  // Sends `message` to the running instance as a later launch would; its answer, or "" when
  // none came.
  std::string hand_over(std::string_view message) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", instance_socket().c_str());
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size()) &&
        shutdown(fd, SHUT_WR) == 0) {
      timeval limit{.tv_sec = kelpa::testing::scaled(20s).count() / 1000, .tv_usec = 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buffer[512];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    }
    close(fd);
    return answer;
  }

  GDBusConnection* bus_ = nullptr;
};

TEST_F(ProgramTest, SignedOutStartShowsTrayMainWindowAndPopoverAndQuitsFromTheMenu) {
  write_every_setting({{"mini", false}});
  GSubprocess* program = launch({});
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  EXPECT_EQ(string_property(item, "Id"), "timer");
  EXPECT_EQ(string_property(item, "Status"), "Active");
  EXPECT_TRUE(eventually([&] {
    return tooltip(item).first == "Kelpa Timer · sign in to run your timer";
  })) << tooltip(item).first;
  std::string menu_path = string_property(item, "Menu");
  auto entries = menu(item, menu_path);
  ASSERT_EQ(entries.size(), 5u);
  struct Expected {
    std::string label;
    bool enabled;
    bool separator;
  };
  const Expected expected[] = {{"Open Kelpa", true, false},
                               {"Open Kelpa Timer", true, false},
                               {"", true, true},
                               {"Sign out", false, false},
                               {"Quit Kelpa Timer", true, false}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].label, expected[i].label);
    EXPECT_EQ(entries[i].enabled, expected[i].enabled);
    EXPECT_EQ(entries[i].separator, expected[i].separator);
  }

  // Started by the user with no sign-in: the main window at the web app's page and the popover.
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/focus", 1, 20s));
  ASSERT_TRUE(eventually([] { return !popover_window().empty(); }));
  EXPECT_TRUE(eventually([] { return visible_windows().size() == 2u; }));
  std::string popover = popover_window();
  std::string state = run_tool("xprop -id " + popover + " _NET_WM_STATE");
  for (const char* flag :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    EXPECT_NE(state.find(flag), std::string::npos) << flag << " in " << state;
  }
  // Undecorated: the Motif hints ask for no decorations (second field 2, third 0).
  std::string motif = run_tool("xprop -id " + popover + " _MOTIF_WM_HINTS");
  EXPECT_NE(motif.find("= 0x2, 0x0, 0x0"), std::string::npos) << motif;
  std::string hints = run_tool("xprop -id " + popover + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 340 by 560"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 340 by 560"), std::string::npos) << hints;

  fs::create_directories(kArtefacts);
  std::this_thread::sleep_for(1500ms);  // let the page paint for the picture
  run_tool("import -window " + popover + " " + (kArtefacts / "popover.png").string());
  EXPECT_TRUE(fs::exists(kArtefacts / "popover.png"));

  // "Quit" is answered before the program ends.
  EXPECT_TRUE(click_menu(item, menu_path, entries[4].id));
  EXPECT_EQ(exit_code(program), 0);
}

TEST_F(ProgramTest, SignedInStartShowsPopoverEnablesSignOutAndNotifiesReminders) {
  store_session();
  write_every_setting({{"pinned", false}});
  service().add_reminder({"smoke-1", "Stand-up in 5 minutes", "Room <b>Kelp</b> & friends"});
  GSubprocess* program = launch({});
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  auto entries = menu(item, string_property(item, "Menu"));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3].label, "Sign out");
  EXPECT_TRUE(entries[3].enabled);
  // Signed in, the view is read at once: the tray follows it and the reminder becomes a
  // notification.
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/api/v1/timer", 1, 20s));
  EXPECT_TRUE(eventually([&] { return tooltip(item).first.starts_with("Kelpa Timer · "); }))
      << tooltip(item).first;
  ASSERT_TRUE(notifications_.wait_for_notifications(1));
  auto shown = notifications_.received();
  EXPECT_EQ(shown[0].summary, "Stand-up in 5 minutes");
  EXPECT_EQ(shown[0].body, "Room &lt;b&gt;Kelp&lt;/b&gt; &amp; friends");
  // Where the icon theme lacks the program's icon (here unless a system install put it there),
  // its pixels, large enough for the server to scale down on a doubled screen.
  if (shown[0].app_icon.empty()) {
    EXPECT_GE(shown[0].image_width, 128);
    EXPECT_EQ(shown[0].image_height, shown[0].image_width);
  } else {
    EXPECT_EQ(shown[0].app_icon, "work.kelpa.timer");
  }
  // "shown" unset counts as shown: main window and popover, here as its mini bar ("mini" unset).
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/focus", 1, 20s));
  ASSERT_TRUE(eventually([] { return !popover_window().empty(); }));
  // A stored "pinned" false is applied at creation.
  std::string state = run_tool("xprop -id " + popover_window() + " _NET_WM_STATE");
  EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  std::string hints = run_tool("xprop -id " + popover_window() + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified maximum size: 340 by 48"), std::string::npos) << hints;
  click_menu(item, string_property(item, "Menu"), entries[4].id);
  EXPECT_EQ(exit_code(program), 0);
}

TEST_F(ProgramTest, LaunchedAtLoginSignedOutShowsOnlyTheTrayAndTakesHandOvers) {
  // An argument the program doesn't know stops neither a start nor a second launch.
  GSubprocess* first = launch({"--autostart", "--no-such-option"});
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());

  // Hand-overs that are not JSON are refused; the first instance goes on. They are answered by
  // the main loop, so start-up has shown all it shows by the first answer.
  for (const char* junk : {"not json\n", "{\"args\": 5}\n", "\n"}) {
    SCOPED_TRACE(junk);
    EXPECT_TRUE(hand_over(junk).starts_with("refused: "));
  }
  EXPECT_TRUE(visible_windows().empty());
  EXPECT_TRUE(service().requests_to("GET", "/focus").empty());

  // Anything but one kelpa:// link opens the main window, an argument it doesn't know too.
  EXPECT_EQ(exit_code(launch({"--no-such-option"})), 0);
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/focus", 1, 20s));

  // A second launch with a kelpa:// link hands it over and ends; the first opens the page.
  GSubprocess* second = launch({"kelpa://open?path=/meetings/7"});
  EXPECT_EQ(exit_code(second), 0);
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/meetings/7", 1, 20s));
  EXPECT_EQ(service().requests_to("GET", "/focus").size(), 1u);
  EXPECT_EQ(g_subprocess_get_identifier(first) != nullptr, true);

  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  EXPECT_EQ(exit_code(first), 0);
}

// A tray host that drops the item (it could not read it, or it restarted) has it back: the
// program registers again, and the icon with its picture and menu is there again.
TEST_F(ProgramTest, TheTrayIconComesBackWhenTheHostDropsItOrRestarts) {
  GSubprocess* program = launch({"--autostart"});
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  const std::pair<const char*, std::function<void()>> drops[] = {
      {"unregistered", [&] { watcher_.drop(item, fake_desktop::FakeWatcher::Drop::signal); }},
      {"the host restarts",
       [&] {
         watcher_.stop();
         ASSERT_TRUE(watcher_.start());
       }},
  };
  for (const auto& [how, drop] : drops) {
    SCOPED_TRACE(how);
    const std::size_t registrations = watcher_.items().size();
    drop();
    ASSERT_TRUE(eventually([&] { return watcher_.items().size() > registrations; }, 60s));
    EXPECT_EQ(watcher_.items().back().service, item);
    GVariant* pixmaps = item_property(item, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    EXPECT_GT(g_variant_n_children(pixmaps), 0u);
    g_variant_unref(pixmaps);
    EXPECT_EQ(menu(item, string_property(item, "Menu")).size(), 5u);
  }
  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  EXPECT_EQ(exit_code(program), 0);
}

TEST_F(ProgramTest, HelpAndVersionAnswerThemselvesAndHandNothingOver) {
  GSubprocess* first = launch({"--autostart"});
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  const auto [help_code, help] = run_to_end({"--help"});
  EXPECT_EQ(help_code, 0);
  EXPECT_TRUE(help.starts_with("Usage: kelpa-timer ")) << help;
  EXPECT_NE(help.find("--version"), std::string::npos) << help;
  const auto [version_code, version] = run_to_end({"kelpa://quick-bar", "--version"});
  EXPECT_EQ(version_code, 0);
  EXPECT_EQ(version, "Kelpa Timer 0.4.0\n");
  // Neither reached the running instance: a hand-over that follows is served alone.
  EXPECT_EQ(exit_code(launch({"kelpa://open?path=/meetings/7"})), 0);
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/meetings/7", 1, 20s));
  EXPECT_TRUE(service().requests_to("GET", "/focus").empty());
  // Without a display too.
  EXPECT_EQ(run_to_end({"--help"}, {{"DISPLAY", std::nullopt}}).first, 0);
  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  EXPECT_EQ(exit_code(first), 0);
}

// A copy of an older version as it ran: its lock held and its socket listening in `folder`; it
// takes one hand-over and answers it.
class OlderCopy {
 public:
  explicit OlderCopy(const fs::path& folder) : held_(folder) {
    EXPECT_TRUE(held_.ok());
    serving_ = std::thread([this] {
      if (auto message = held_.serve_one("ok\n")) received_.set_value(*message);
    });
  }
  ~OlderCopy() {
    held_.stop();
    serving_.join();
  }
  // The hand-over it took, if one came.
  std::string received() {
    auto message = received_.get_future();
    if (message.wait_for(kelpa::testing::scaled(20s)) != std::future_status::ready) return {};
    return message.get();
  }

 private:
  kelpa::testing::HeldInstanceFolder held_;
  std::promise<std::string> received_;
  std::thread serving_;
};

// Pairs of launches of the user on one machine, each ending with one running copy: launches
// with and without XDG_RUNTIME_DIR (from the desktop, and from su, cron or a shell without a
// display), homes that can't hold a private folder (read-only; fixed modes as CIFS, FAT and NTFS
// have them), the host renamed between them, and an older version that runs where it listened,
// which takes the launch. The meeting place is the user's runtime folder on the machine, or,
// on a machine without one, the data folder by machine id; nothing in the shared temporary
// folder.
TEST_F(ProgramTest, EveryLaunchFindsTheRunningCopyWhateverItsEnvironment) {
  fs::create_directories(root_ / "tmp");
  const fs::path runtime = machine_runtime_folders(root_) / std::to_string(getuid());
  const std::string data = (root_ / "data").string();
  const Environment desktop = {{"XDG_RUNTIME_DIR", runtime.string()}};
  const Environment shell = {{"XDG_RUNTIME_DIR", std::nullopt},
                             {"TMPDIR", (root_ / "tmp").string()}};
  Environment shell_without_display = shell;
  shell_without_display.emplace_back("DISPLAY", std::nullopt);
  const Environment read_only = {{"LD_PRELOAD", KELPA_HOME_DISK_SHIM},
                                 {"KELPA_SHIM_READ_ONLY", data}};
  const Environment fixed_modes = {{"LD_PRELOAD", KELPA_HOME_DISK_SHIM},
                                   {"KELPA_SHIM_FIXED_MODES", data}};
  auto both = [](Environment a, const Environment& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const bool can_rename_host = std::system("unshare -u true 2>/dev/null") == 0;
  const struct {
    const char* name;
    bool machine_runtime;
    Environment first, later;
    std::vector<std::string> hosts;  // the first launch's and the later one's, when renamed
    fs::path older;                  // where an older version's copy runs, in place of the first
  } cases[] = {
      {"the desktop's copy runs", true, desktop, shell_without_display, {}, {}},
      {"the shell's copy runs", true, shell, desktop, {}, {}},
      {"a read-only home", true, both(desktop, read_only), both(shell, read_only), {}, {}},
      {"a home with fixed modes",
       true,
       both(shell, fixed_modes),
       both(desktop, fixed_modes),
       {},
       {}},
      {"the host renamed", true, desktop, shell, {"desk", "desk-2"}, {}},
      {"no runtime folder", false, desktop, shell_without_display, {}, {}},
      {"no runtime folder, the host renamed", false, shell, desktop, {"desk", "desk-2"}, {}},
      {"the last release runs",
       true,
       {},
       shell,
       {},
       root_ / "data/work.kelpa.timer" / (std::string("instance-") + host)},
      {"the release before runs", true, {}, {}, {}, root_ / "run/work.kelpa.timer"},
  };
  int meeting = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.hosts.empty() && !can_rename_host) {
      std::fprintf(stderr, "skipped \"%s\": unshare -u isn't allowed here\n", c.name);
      continue;
    }
    // Each pair starts on a home where no launch has run yet.
    fs::remove_all(root_ / "data/work.kelpa.timer");
    fs::remove_all(runtime);
    if (c.machine_runtime) {
      fs::create_directories(runtime);
      fs::permissions(runtime, fs::perms::owner_all);
    }
    // A launch on the host of `which`, when the case renames it.
    auto start = [&](std::vector<std::string> args, const Environment& env, std::size_t which) {
      if (c.hosts.empty()) return launch(args, env);
      args.insert(args.begin(), {"-u", "sh", "-c", "hostname \"$1\" && shift && exec \"$@\"", "sh",
                                 c.hosts[which], KELPA_PROGRAM});
      return launch_file("/usr/bin/unshare", args, env);
    };
    const std::string path = "/meetings/" + std::to_string(++meeting);
    const std::size_t items = watcher_.items().size();
    if (!c.older.empty()) {
      OlderCopy older(c.older);
      EXPECT_EQ(exit_code(start({"kelpa://open?path=" + path}, c.later, 1)), 0);
      EXPECT_NE(older.received().find(path), std::string::npos);
      EXPECT_EQ(watcher_.items().size(), items) << "a second copy runs";
      continue;
    }
    GSubprocess* first = start({"--autostart"}, c.first, 0);
    if (!watcher_.wait_for_items(items + 1)) {
      ADD_FAILURE() << "the first launch shows no tray icon";
      continue;
    }
    const std::string item = watcher_.items().back().service;
    GSubprocess* later = start({"kelpa://open?path=" + path}, c.later, 1);
    EXPECT_EQ(exit_code(later), 0);
    EXPECT_TRUE(service().wait_for_requests_to("GET", path, 1, 20s)) << path;
    EXPECT_EQ(watcher_.items().size(), items + 1) << "a second copy runs";
    EXPECT_FALSE(fs::exists(root_ / "tmp" / ("work.kelpa.timer-" + std::to_string(getuid()))));
    click_menu(item, string_property(item, "Menu"),
               menu(item, string_property(item, "Menu"))[4].id);
    EXPECT_EQ(exit_code(first), 0);
  }
}

// Where no folder can hold the lock (no runtime folder on the machine, a read-only home), the
// launch says what to do.
TEST_F(ProgramTest, WithNoPlaceToMeetTheLaunchSaysWhatToDo) {
  fs::remove_all(machine_runtime_folders(root_));
  GSubprocess* program = launch(
      {"--autostart"},
      {{"LD_PRELOAD", KELPA_HOME_DISK_SHIM}, {"KELPA_SHIM_READ_ONLY", (root_ / "data").string()}},
      G_SUBPROCESS_FLAGS_STDERR_PIPE);
  ASSERT_NE(program, nullptr);
  auto errors = ErrorLines::read_from(program);
  EXPECT_NE(exit_code(program), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(errors->mutex);
    return std::any_of(errors->lines.begin(), errors->lines.end(), [](const std::string& line) {
      return line.find("Read-only file system") != std::string::npos &&
             line.find(
                 "Start Kelpa Timer in a login session of yours, or with XDG_DATA_HOME "
                 "set to a folder of yours on such a disk") != std::string::npos;
    });
  }));
}

// A launch while the running copy quits, held up by a slow write, is told so at once, waits
// for it to end and is then the one running copy.
TEST_F(ProgramTest, ALaunchWhileTheRunningCopyQuitsBecomesTheRunningCopy) {
  // An --autostart start saves its arguments to the settings, here on a slow disk: the save is
  // still being written when the quit comes, and the quit waits for it.
  GSubprocess* first = launch({"--autostart"}, {{"LD_PRELOAD", KELPA_HOME_DISK_SHIM},
                                                {"KELPA_SHIM_SLOW_SETTINGS_MS", "15000"}});
  ASSERT_TRUE(watcher_.wait_for_items(1));
  const std::string item = watcher_.items().back().service;
  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  // The tray icon goes first of all that a quit does.
  ASSERT_TRUE(eventually([&] {
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", item.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean has = TRUE;
    if (owned != nullptr) {
      g_variant_get(owned, "(b)", &has);
      g_variant_unref(owned);
    }
    return has == FALSE;
  }));
  GSubprocess* later = launch({"kelpa://open?path=/meetings/9"});
  EXPECT_EQ(exit_code(first), 0);
  ASSERT_TRUE(watcher_.wait_for_items(2)) << "the later launch didn't become the running copy";
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/meetings/9", 1, 20s));
  EXPECT_NE(g_subprocess_get_identifier(later), nullptr);
  const std::string now = watcher_.items().back().service;
  click_menu(now, string_property(now, "Menu"), menu(now, string_property(now, "Menu"))[4].id);
  EXPECT_EQ(exit_code(later), 0);
}

// What start-up leaves to the background still happens, and what it keeps in order still holds:
// the start link is opened (not the main window's default page), the scheme handler becomes the
// desktop's default, and an enabled open-at-login entry is rewritten once with this build.
TEST_F(ProgramTest, StartLinkOpensWhileTheDesktopEntriesAreKeptInTheBackground) {
  write_every_setting({{"mini", false}});
  const fs::path entry = root_ / "config" / "autostart" / "work.kelpa.timer.desktop";
  fs::create_directories(entry.parent_path());
  FILE* old = std::fopen(entry.c_str(), "w");
  std::fputs("[Desktop Entry]\nType=Application\nName=Kelpa Timer\nExec=/old/kelpa-timer\n", old);
  std::fclose(old);
  auto read_text = [](const fs::path& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
      std::fclose(file);
    }
    return text;
  };
  GSubprocess* program = launch({"kelpa://open?path=/meetings/3"});
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/meetings/3", 1, 60s));
  EXPECT_TRUE(eventually([] {
    return run_tool("xdg-mime query default x-scheme-handler/kelpa") ==
           "work.kelpa.timer-url-handler.desktop";
  }));
  const std::string rewritten = "Exec=" + std::string(KELPA_PROGRAM) + " --autostart";
  EXPECT_TRUE(eventually([&] { return read_text(entry).find(rewritten) != std::string::npos; }))
      << read_text(entry);
  const fs::path settings = root_ / "data" / "work.kelpa.timer" / "settings.json";
  EXPECT_TRUE(eventually([&] {
    auto saved = nlohmann::json::parse(read_text(settings), nullptr, false);
    return saved.is_object() && saved.value("autostartArgs", false) == true;
  })) << read_text(settings);
  EXPECT_TRUE(service().requests_to("GET", "/focus").empty());
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  EXPECT_EQ(exit_code(program), 0);
}

// A folder where settings.json goes stopped every start; now the program starts with the
// defaults, says so once, and keeps the folder, contents and all, as settings.json.bad.
TEST_F(ProgramTest, StartsWithTheDefaultsWhenSettingsJsonIsAFolder) {
  fs::create_directories(settings_path());
  std::ofstream(settings_path() / "notes") << "mine";
  GSubprocess* program = launch({"--autostart"}, {}, G_SUBPROCESS_FLAGS_STDERR_PIPE);
  ASSERT_NE(program, nullptr);
  auto errors = ErrorLines::read_from(program);
  std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  EXPECT_TRUE(eventually([&] {
    const auto saved = settings();
    return saved.is_object() && saved.value("autostartArgs", false) == true;
  }));
  const std::string line = "Kelpa Timer couldn't read its settings (can't read " +
                           settings_path().string() +
                           ": Is a directory); it started with the defaults and set that aside "
                           "as settings.json.bad";
  EXPECT_TRUE(eventually([&] { return errors->count(line) == 1; })) << line;
  EXPECT_EQ(kelpa::testing::read_file(settings_path().parent_path() / "settings.json.bad/notes"),
            "mine");
  click_menu(item, string_property(item, "Menu"), menu(item, string_property(item, "Menu"))[4].id);
  EXPECT_EQ(exit_code(program), 0);
  EXPECT_EQ(errors->count(line), 1u);
}

}  // namespace
}  // namespace kelpa::desktop_tests
