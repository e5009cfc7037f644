// make run's script as a person runs it, on a terminal of its own (a pseudo-terminal, where Ctrl+C
// is typed as a person types it), with the real program and the local service: on a desktop
// whose session bus has a tray host, a notification server and the user's keyring holding an
// installed copy's sign-in; on a session bus without a tray; and on Wayland without X11.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/tray_item.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The script on a terminal of its own: its output, Ctrl+C, its end.
class Terminal {
 public:
  // `without_x11`: the script is not told of the X server (a Wayland session without X11).
  explicit Terminal(const fs::path& build, bool without_x11 = false) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (without_x11) unsetenv("DISPLAY");
      execl("/bin/bash", "bash", KELPA_RUN_SCRIPT, build.c_str(), nullptr);
      _exit(127);
    }
    if (pid_ > 0) reader_ = std::thread([this] { read_output(); });
  }
  ~Terminal() {
    // What is left of a test that failed half-way.
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }
  void type_ctrl_c() { ASSERT_EQ(write(fd_, "\x03", 1), 1); }
  // The process group that Ctrl+C reaches.
  pid_t foreground_group() const { return tcgetpgrp(fd_); }

  // The script's exit code (128 + the signal that ended it), or none while it still runs.
  std::optional<int> ended() {
    if (status_) return status_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  void read_output() {
    char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;  // every writer has gone
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> status_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string output_;  // guarded by mutex_
  std::thread reader_;
};

// What a terminal shows when a process of the demo crashed or was killed.
bool shows_a_crash(const std::string& output) {
  for (const char* sign :
       {"core dumped", "Segmentation fault", "Aborted", "Terminated", "Killed", "killed by signal",
        "-CRITICAL **", "Trace/breakpoint trap", "Unexpected short read"}) {
    if (output.find(sign) != std::string::npos) return true;
  }
  return false;
}

std::string root_property(const char* name) {
  return run_tool(std::string("xprop -root ") + name + " 2>&1");
}

const char* const kUsersSignIn =
    R"({"server":"https://kelpa.example","clientId":"users-client","accessToken":"users-token"})";

// The sign-in of an installed copy, as the user's keyring holds it; empty when there is none.
std::string users_sign_in() {
  return run_tool(
      "secret-tool lookup xdg:schema work.kelpa.timer.Credential service work.kelpa.timer "
      "account sign-in 2>/dev/null");
}

// Every item the demo has in the keyring, as secret-tool lists them; empty when there is none.
std::string demo_items() {
  return run_tool("secret-tool search --all xdg:schema work.kelpa.timer.DemoCredential 2>&1");
}

// A build folder of the test's own (the demo keeps its state there) with the built program and
// service; the user's home with an unlocked keyring; an X client that stays, as a desktop's do
// (an X server with none left starts afresh and forgets its root window's properties).
class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* argv[] = {"xprop", "-root", "-spy", "AT_SPI_BUS", nullptr};
    x_client_ = g_subprocess_newv(argv,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                  nullptr);
    ASSERT_NE(x_client_, nullptr);
    // Connected once it has said what the property is now.
    GDataInputStream* said = g_data_input_stream_new(g_subprocess_get_stdout_pipe(x_client_));
    g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(said), FALSE);
    g_free(g_data_input_stream_read_line(said, nullptr, nullptr, nullptr));
    g_object_unref(said);
    setenv("HOME", (root_ / "home").c_str(), 1);
    fs::create_directories(root_ / "home");
    fs::create_directories(build_ / "src");
    fs::create_directories(build_ / "tests/support/fake_service");
    fs::create_symlink(KELPA_PROGRAM, build_ / "src/kelpa-timer");
    fs::create_symlink(KELPA_SERVICE, build_ / "tests/support/fake_service/kelpa-fake-service");
    ASSERT_TRUE(start_unlocked_keyring("users-password"));
  }
  void TearDown() override { end_process(x_client_); }

  // Signs in through the popover's button and the local service's page in the main window.
  static void sign_in_as_the_demo_user() {
    ASSERT_TRUE(press_button(KELPA_PRESS_BUTTON, "Sign in")) << "no \"Sign in\" in the popover";
    ASSERT_TRUE(press_button(KELPA_PRESS_BUTTON, "Sign in as the demo user"))
        << "no sign-in page in the main window";
  }

  const kelpa::testing::TempFolder folder_;
  const fs::path root_ = folder_.path();
  const fs::path build_ = root_ / "build";
  GSubprocess* x_client_ = nullptr;
};

// The desktop: the tray host sees the demo's icon. The demo never reads the installed copy's
// sign-in (it starts signed out), keeps its own apart, and leaves none behind after its
// sign-out or its end.
TEST_F(RunScriptTest, OnADesktopTheDemoJoinsTheUsersBusAndKeepsItsSignInApart) {
  ASSERT_EQ(std::system(("printf '%s' '" + std::string(kUsersSignIn) +
                         "' | secret-tool store --label='Kelpa Timer (sign-in)' xdg:schema "
                         "work.kelpa.timer.Credential service work.kelpa.timer account sign-in")
                            .c_str()),
            0);
  // The user's accessibility bus, up before the demo as on a desktop.
  run_tool(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.a11y.Bus.GetAddress");
  ASSERT_TRUE(
      eventually([] { return root_property("AT_SPI_BUS").find(" = \"") != std::string::npos; }));
  const std::string users_a11y_bus = root_property("AT_SPI_BUS");
  fake_desktop::FakeWatcher watcher;
  fake_desktop::FakeNotificationServer notifications;
  ASSERT_TRUE(watcher.start());
  ASSERT_TRUE(notifications.start());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);

  Terminal terminal(build_);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, 90s)) << terminal.output();
  EXPECT_NE(terminal.output().find("joins your session bus"), std::string::npos)
      << terminal.output();
  const std::string item = watcher.items().front().service;

  sign_in_as_the_demo_user();
  ASSERT_TRUE(eventually([] { return !demo_items().empty(); }, 60s)) << terminal.output();
  EXPECT_NE(demo_items().find("label = Kelpa Timer demo (sign-in)"), std::string::npos)
      << demo_items();
  EXPECT_EQ(users_sign_in(), kUsersSignIn);

  // Signed out from the tray's menu: the demo's item goes, the user's stays.
  const std::string menu_path = string_property(bus, item, "Menu");
  std::int32_t sign_out = -1;
  ASSERT_TRUE(eventually([&] {
    for (const MenuEntry& entry : menu(bus, item, menu_path))
      if (entry.label == "Sign out" && entry.enabled) sign_out = entry.id;
    return sign_out >= 0;
  }));
  ASSERT_TRUE(click_menu(bus, item, menu_path, sign_out));
  EXPECT_TRUE(eventually([] { return demo_items().empty(); }, 60s)) << demo_items();
  EXPECT_EQ(users_sign_in(), kUsersSignIn);

  // Signed in again, then Ctrl+C: the program quits, the script ends and takes the demo's
  // sign-in with it.
  sign_in_as_the_demo_user();
  ASSERT_TRUE(eventually([] { return !demo_items().empty(); }, 60s)) << terminal.output();
  terminal.type_ctrl_c();
  ASSERT_TRUE(eventually([&] { return terminal.ended().has_value(); }, 60s)) << terminal.output();
  EXPECT_EQ(terminal.ended(), 0) << terminal.output();
  EXPECT_FALSE(shows_a_crash(terminal.output())) << terminal.output();
  EXPECT_EQ(demo_items(), "");
  EXPECT_EQ(users_sign_in(), kUsersSignIn);
  EXPECT_EQ(root_property("AT_SPI_BUS"), users_a11y_bus);
  g_object_unref(bus);
}

// No tray on the session bus: a bus and keyring of the demo's own, whose accessibility bus names
// itself on the display; after Ctrl+C the display names the user's again.
TEST_F(RunScriptTest, WithoutATrayTheDemoGetsABusOfItsOwnAndCtrlCPutsTheDisplayBack) {
  const std::string users_bus = "unix:path=" + (root_ / "users-a11y-bus").string();
  ASSERT_EQ(
      std::system(("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + users_bus + "'").c_str()), 0);

  Terminal terminal(build_);
  ASSERT_TRUE(terminal.started());
  // The demo is up once its accessibility bus has named itself on the display.
  ASSERT_TRUE(eventually(
      [&] { return root_property("AT_SPI_BUS").find(users_bus) == std::string::npos; }, 90s))
      << terminal.output();
  EXPECT_NE(terminal.output().find("a session bus and keyring of its own"), std::string::npos)
      << terminal.output();
  // A newcomer waiting for a reminder learns when the demo sends one.
  EXPECT_NE(terminal.output().find("the first reminder in 15 minutes"), std::string::npos)
      << terminal.output();
  terminal.type_ctrl_c();
  ASSERT_TRUE(eventually([&] { return terminal.ended().has_value(); }, 60s)) << terminal.output();
  EXPECT_EQ(terminal.ended(), 0) << terminal.output();
  EXPECT_FALSE(shows_a_crash(terminal.output())) << terminal.output();
  EXPECT_EQ(root_property("AT_SPI_BUS"), "AT_SPI_BUS(STRING) = \"" + users_bus + "\"");
}

// The ids of the processes whose command's first word ends in `program`, and whose parent is
// `parent` where one is given.
std::vector<pid_t> processes_of(const std::string& program, std::optional<pid_t> parent = {}) {
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::ifstream cmdline(it->path() / "cmdline");
    std::string first;
    if (!std::getline(cmdline, first, '\0') || !first.ends_with(program)) continue;
    if (parent) {
      // "pid (name) state ppid ...": the parent's id follows the name's closing bracket.
      std::ifstream stat(it->path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto name_end = line.rfind(')');
      if (name_end == std::string::npos) continue;
      std::istringstream rest(line.substr(name_end + 1));
      std::string state;
      pid_t ppid = 0;
      if (!(rest >> state >> ppid) || ppid != *parent) continue;
    }
    found.push_back(static_cast<pid_t>(std::atoi(it->path().filename().c_str())));
  }
  return found;
}

// True when process `pid` has a handler of its own for `signal_number`, as /proc tells.
bool catches(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (signal_number - 1))) != 0;
  }
  return false;
}

// Ctrl+C typed again and again through the start, from moments after the program began to
// answer it, while the web engine launches its processes among them: the program quits as
// from its menu.
TEST_F(RunScriptTest, CtrlCAtAnyMomentOfTheStartQuitsTheProgramCleanly) {
  const std::string program = (build_ / "src/kelpa-timer").string();
  auto answers = [&] {
    for (pid_t pid : processes_of(program))
      if (catches(pid, SIGINT)) return true;
    return false;
  };
  for (int after_ms : {-1, 0, 50, 150, 300, 600, 1000}) {
    SCOPED_TRACE(::testing::Message() << "Ctrl+C from " << after_ms << " ms into the start on");
    Terminal terminal(build_);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually(answers, 90s)) << terminal.output();
    if (after_ms < 0) {
      // The engine's processes, however far their launch is, are out of Ctrl+C's reach.
      std::vector<pid_t> engine;
      ASSERT_TRUE(eventually([&] {
        engine.clear();
        for (pid_t pid : processes_of(program)) {
          for (const char* helper : {"WebKitWebProcess", "WebKitNetworkProcess"})
            for (pid_t child : processes_of(helper, pid)) engine.push_back(child);
        }
        return !engine.empty();
      }));
      for (pid_t pid : engine) EXPECT_NE(getpgid(pid), terminal.foreground_group()) << pid;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    }
    ASSERT_TRUE(kelpa::testing::eventually(
        [&] {
          terminal.type_ctrl_c();
          return terminal.ended().has_value();
        },
        {.limit = 60s, .pause = 5ms}))
        << terminal.output();
    EXPECT_EQ(terminal.ended(), 0) << terminal.output();
    EXPECT_FALSE(shows_a_crash(terminal.output())) << terminal.output();
  }
}

// A Wayland session without X11 (weston, drawn in a window of the test's X server, which the
// script is not told of) is a display: the demo shows on it, not on a virtual X server.
TEST_F(RunScriptTest, OnWaylandWithoutX11TheDemoShowsOnThatDisplay) {
  const fs::path runtime = root_ / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string users_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  GSubprocess* weston = start_weston(runtime, "kelpa-wayland");
  ASSERT_NE(weston, nullptr);
  setenv("WAYLAND_DISPLAY", "kelpa-wayland", 1);

  {
    Terminal terminal(build_, /*without_x11=*/true);
    ASSERT_TRUE(terminal.started());
    EXPECT_TRUE(eventually(
        [&] { return terminal.output().find("on Wayland without X11") != std::string::npos; }, 90s))
        << terminal.output();
    EXPECT_EQ(terminal.output().find("virtual X server"), std::string::npos) << terminal.output();
    terminal.type_ctrl_c();
    EXPECT_TRUE(eventually([&] { return terminal.ended().has_value(); }, 60s)) << terminal.output();
    EXPECT_EQ(terminal.ended(), 0) << terminal.output();
    EXPECT_FALSE(shows_a_crash(terminal.output())) << terminal.output();
  }
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_RUNTIME_DIR", users_runtime.c_str(), 1);
  end_process(weston);
}

}  // namespace
}  // namespace kelpa::desktop_tests
