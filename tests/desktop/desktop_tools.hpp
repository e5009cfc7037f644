#pragma once
// Small tools the whole-program tests share: a command's output and the X windows
// (x_windows.hpp), waiting for a condition, the folders and keyring a program under test gets
// instead of the user's own, a window manager, the fixture that starts the program, and the check
// that no library warning was printed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/kept_sign_in.hpp"
#include "support/temp_folder.hpp"
#include "support/time_scale.hpp"
#include "support/x_windows.hpp"

namespace kelpa::desktop_tests {

// Polls `done` until it holds or `limit` (stretched by the time scale) has passed, every 50 ms:
// a look often runs an X tool.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return kelpa::testing::eventually(done, {.limit = limit, .pause = std::chrono::milliseconds(50)});
}

// Presses the program's button or menu item of that name as assistive technology does, once one
// is there (a minute at most). `script` is press_button.py beside these tests.
inline bool press_button(const std::filesystem::path& script, const std::string& name) {
  return eventually(
      [&] {
        return std::system(("/usr/bin/python3 " + script.string() + " '" + name + "' 2>/dev/null")
                               .c_str()) == 0;
      },
      std::chrono::seconds(60));
}

// Starts gnome-keyring in the current HOME, unlocked with `password`, on the test's session bus,
// as the demo does; true once it answers there.
inline bool start_unlocked_keyring(const std::string& password) {
  return std::system(
             ("bash '" KELPA_SOURCE_DIR "/scripts/start_keyring.sh' '" + password + "'").c_str()) ==
         0;
}

// Removes the program's kept sign-in from the keyring, if there is one.
inline void forget_stored_sign_in() {
  // Nothing kept is as good as removed.
  [[maybe_unused]] int ignored =
      std::system("secret-tool clear service work.kelpa.timer account sign-in >/dev/null 2>&1");
}

using kelpa::testing::keep_sign_in_to;

// The program's kept sign-in as the keyring holds it; empty when there is none.
inline std::string stored_sign_in() {
  return run_tool("secret-tool lookup service work.kelpa.timer account sign-in 2>/dev/null");
}

// The folder that stands for the machine's /run/user in a program started by a test (a test
// build's seam), so that each test has a machine of its own.
inline std::filesystem::path machine_runtime_folders(const std::filesystem::path& root) {
  return root / "run-user";
}

// XDG data, config and runtime folders under `root`, for this process and what it starts, and
// the user's runtime folder on the test's machine (private, as a login makes it).
inline void use_private_xdg_folders(const std::filesystem::path& root) {
  const std::filesystem::path machine_runtime =
      machine_runtime_folders(root) / std::to_string(getuid());
  for (const auto& sub : {root / "data", root / "config", root / "run", machine_runtime})
    std::filesystem::create_directories(sub);
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  std::filesystem::permissions(machine_runtime, std::filesystem::perms::owner_all);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("KELPA_TEST_RUNTIME_FOLDERS", machine_runtime_folders(root).c_str(), 1);
}

// weston drawn in a window of the test's X server, its Wayland socket `socket` in `runtime`
// (the runtime folder the program is given too); null when it didn't come up.
inline GSubprocess* start_weston(const std::filesystem::path& runtime, const char* socket) {
  const std::string socket_flag = std::string("--socket=") + socket;
  const char* argv[] = {"weston",
                        "--backend=x11-backend.so",
                        socket_flag.c_str(),
                        "--width=1280",
                        "--height=800",
                        "--use-pixman",
                        "--idle-time=0",
                        nullptr};
  GSubprocess* weston =
      g_subprocess_newv(argv,
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                        nullptr);
  if (weston != nullptr && !eventually([&] { return std::filesystem::exists(runtime / socket); })) {
    g_subprocess_force_exit(weston);
    g_subprocess_wait(weston, nullptr, nullptr);
    g_object_unref(weston);
    return nullptr;
  }
  return weston;
}

// Ends a process the test started, and forgets it.
inline void end_process(GSubprocess*& process) {
  if (process == nullptr) return;
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
  process = nullptr;
}

// One start of a window manager; see start_window_manager.
inline GSubprocess* start_window_manager_once(std::string* problem,
                                              std::vector<const char*> command) {
  const std::string name = command.front();
  command.push_back(nullptr);
  GSubprocess* manager =
      g_subprocess_newv(command.data(),
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                        nullptr);
  if (manager == nullptr) {
    if (problem != nullptr) *problem = name + " could not be started";
    return nullptr;
  }
  std::string root;
  if (!eventually([&] {
        root = run_tool("xprop -root _NET_SUPPORTING_WM_CHECK 2>&1");
        return root.find("window id") != std::string::npos;
      })) {
    if (problem != nullptr) {
      const bool running = g_subprocess_get_identifier(manager) != nullptr;
      if (!running) g_subprocess_wait(manager, nullptr, nullptr);
      *problem = name + " did not manage the screen (" +
                 (running ? std::string("still running")
                          : "ended, status " + std::to_string(g_subprocess_get_status(manager))) +
                 "; the root window: " + root + ")";
    }
    end_process(manager);
  }
  return manager;
}

// A window manager on the test's display (openbox unless `command` names another), as on every
// desktop: it frames, stacks, focuses and keeps windows on top. Null when it doesn't start
// managing windows, with what was seen in `problem`. One that ends at start is started once more:
// kwin_x11 5.27 at times aborts while it sets up on a loaded machine.
inline GSubprocess* start_window_manager(std::string* problem = nullptr,
                                         std::vector<const char*> command = {"openbox",
                                                                             "--sm-disable"}) {
  std::string first;
  if (GSubprocess* manager = start_window_manager_once(&first, command)) return manager;
  GSubprocess* manager = start_window_manager_once(problem, command);
  if (manager == nullptr && problem != nullptr) *problem = first + "; then " + *problem;
  return manager;
}

// Waits for the process to end; its exit code, or -1 when it did not end in time.
inline int exit_code(GSubprocess* process,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  bool ended = eventually([&] { return g_subprocess_get_identifier(process) == nullptr; }, limit);
  if (!ended) return -1;
  g_subprocess_wait(process, nullptr, nullptr);
  return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
}

// The lines a program writes on standard error, passed on to this program's own.
struct ErrorLines {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex

  // Reads `process`'s standard error pipe until it closes.
  static std::shared_ptr<ErrorLines> read_from(GSubprocess* process) {
    auto read = std::make_shared<ErrorLines>();
    GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stderr_pipe(process));
    // Ends with the program; it owns its share of what it read.
    std::thread([read, in] {
      while (gchar* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "%s\n", line);
        std::lock_guard lock(read->mutex);
        read->lines.emplace_back(line);
        g_free(line);
      }
      g_object_unref(in);
    }).detach();
    return read;
  }

  std::size_t count(std::string_view wanted) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), wanted));
  }
};

#ifndef KELPA_PROGRAM
#error \
    "a whole-program test is declared with kelpa_desktop_test(... PROGRAM), which gives it KELPA_PROGRAM"
#endif

// The built program, against the fake service, with the fake tray watcher and notification
// server on the test's bus: a home with an unlocked keyring for the test program, XDG folders of
// its own for each test, signed out until a test keeps a sign-in. What it launched ends with the
// test.
class ProgramFixture : public ::testing::Test {
 protected:
  // Environment changes of one launch: a value to set, or none to unset.
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  static void SetUpTestSuite() {
    home_ = std::make_unique<kelpa::testing::TempFolder>();
    setenv("HOME", home_->path().c_str(), 1);
    suite_problem_.clear();
    if (!start_unlocked_keyring("kelpa-test")) suite_problem_ = "the keyring did not start";
  }
  static void TearDownTestSuite() {
    forget_stored_sign_in();
    home_.reset();
  }

  void SetUp() override {
    // Each test fails on its own: GoogleTest reports the tests of a failed suite set-up as
    // skipped, and ctest counts skipped tests as no failure.
    ASSERT_TRUE(suite_problem_.empty()) << suite_problem_;
    use_private_xdg_folders(root_);
    forget_stored_sign_in();
    if (fake_tray_host_) {
      ASSERT_TRUE(watcher_.start());
    }
    ASSERT_TRUE(notifications_.start());
    ASSERT_NE(service().port(), 0) << service().error();
  }

  void TearDown() override {
    for (GSubprocess*& process : processes_) end_process(process);
  }

  fake_service::FakeService& service() { return *service_; }
  // A new fake service in place of the old one (on the same port, for example).
  void replace_service(fake_service::Options options) {
    service_.reset();
    service_ = std::make_unique<fake_service::FakeService>(options);
  }

  void store_session() { ASSERT_TRUE(keep_sign_in_to(service())); }

  GSubprocess* launch(const std::vector<std::string>& args = {}, const Environment& env = {},
                      GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE) {
    return launch_file(KELPA_PROGRAM, args, env, flags);
  }

  // Starts `program` with the fake service as the program's service.
  GSubprocess* launch_file(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const Environment& env = {},
                           GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    g_subprocess_launcher_setenv(launcher, "KELPA_URL", service().origin().c_str(), TRUE);
    for (const auto& [name, value] : env) {
      if (value) {
        g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
      } else {
        g_subprocess_launcher_unsetenv(launcher, name.c_str());
      }
    }
    std::vector<const char*> argv{program.c_str()};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    EXPECT_NE(process, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (process != nullptr) processes_.push_back(process);
    return process;
  }

  // The bus name of the program's tray item once the tray host has it; empty when none came.
  // A start on a loaded machine can take a while.
  std::string tray_item() {
    if (!eventually([&] { return !watcher_.items().empty(); }, std::chrono::seconds(60))) return {};
    return watcher_.items().front().service;
  }

  // Where the program keeps its instance lock and socket: in the user's runtime folder on the
  // machine.
  std::filesystem::path instance_folder() const {
    return machine_runtime_folders(root_) / std::to_string(getuid()) / "work.kelpa.timer";
  }
  std::filesystem::path settings_path() const {
    return root_ / "data" / "work.kelpa.timer" / "settings.json";
  }
  void write_settings(const nlohmann::ordered_json& values) const {
    std::filesystem::create_directories(settings_path().parent_path());
    std::ofstream(settings_path()) << values.dump(2);
  }
  // The saved settings; a discarded value when there are none.
  nlohmann::json settings() const {
    return nlohmann::json::parse(kelpa::testing::read_file(settings_path()), nullptr, false);
  }

  static inline std::unique_ptr<kelpa::testing::TempFolder> home_;
  // What the suite's set-up could not start; empty when everything came up.
  static inline std::string suite_problem_;
  const kelpa::testing::TempFolder folder_;
  const std::filesystem::path root_ = folder_.path();
  fake_desktop::FakeWatcher watcher_;
  fake_desktop::FakeNotificationServer notifications_;
  // False where the test brings a real panel, which hosts the tray itself.
  bool fake_tray_host_ = true;

 private:
  std::unique_ptr<fake_service::FakeService> service_ =
      std::make_unique<fake_service::FakeService>();
  std::vector<GSubprocess*> processes_;
};

// ProgramFixture with a window manager on the screen, started once for the whole suite.
class WindowManagedProgramFixture : public ProgramFixture {
 protected:
  static void SetUpTestSuite() {
    ProgramFixture::SetUpTestSuite();
    std::string problem;
    window_manager_ = start_window_manager(&problem);
    if (window_manager_ == nullptr && suite_problem_.empty()) suite_problem_ = problem;
  }
  static void TearDownTestSuite() {
    end_process(window_manager_);
    ProgramFixture::TearDownTestSuite();
  }

 private:
  static inline GSubprocess* window_manager_ = nullptr;
};

// True for a CRITICAL or WARNING of GLib, GDK, GTK or WebKit as their default log handler
// prints it: "(kelpa-timer:42): Gtk-CRITICAL **: 20:15:01.123: gtk_widget_...".
inline bool is_library_warning(std::string_view line) {
  static const std::regex pattern(
      R"((^|[\s(:])(GLib|GLib-[A-Za-z]+|GModule|Gdk|GdkPixbuf|Gtk|WebKit[A-Za-z0-9]*|JavaScriptCore)-(CRITICAL|WARNING) \*\*)");
  return std::regex_search(line.begin(), line.end(), pattern);
}

// Every line on this test program's standard error, which the programs it starts inherit, goes
// through a pipe and on to where it went before; a library warning among them fails the test
// during which it came (the ones after the last test fail the run).
class LibraryWarningWatch : public ::testing::Environment,
                            public ::testing::EmptyTestEventListener {
 public:
  void SetUp() override {
    int ends[2];
    if (pipe(ends) != 0) return;
    std::fflush(stderr);
    lines_->original = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    // Reads until the process ends.
    std::thread([lines = lines_, from = ends[0]] { lines->read_from(from); }).detach();
    ::testing::UnitTest::GetInstance()->listeners().Append(this);
  }

  void TearDown() override {
    ::testing::UnitTest::GetInstance()->listeners().Release(this);
    for (const std::string& line : lines_->take())
      ADD_FAILURE() << "a library warning after the last test: " << line;
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::string& line : lines_->take()) ADD_FAILURE() << "a library warning: " << line;
  }

 private:
  struct Lines {
    static constexpr std::string_view kMark = "\x1ekelpa-warning-watch\n";

    // The warnings read so far, once every line written before this call has been read.
    std::vector<std::string> take() {
      if (original < 0) return {};
      std::fflush(stderr);
      std::unique_lock lock(mutex);
      const unsigned wanted = ++marks_sent;
      if (write(STDERR_FILENO, kMark.data(), kMark.size()) == static_cast<ssize_t>(kMark.size()))
        seen.wait_for(lock, kelpa::testing::scaled(std::chrono::seconds(30)),
                      [&] { return marks_seen >= wanted; });
      return std::exchange(found, {});
    }

    void read_from(int from) {
      std::string pending;
      char buffer[4096];
      for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
          std::string line = pending.substr(0, end + 1);
          pending.erase(0, end + 1);
          std::lock_guard lock(mutex);
          // The mark may end another writer's unfinished line.
          if (line.ends_with(kMark)) {
            ++marks_seen;
            seen.notify_all();
            line.resize(line.size() - kMark.size());
            if (line.empty()) continue;
          }
          // Passed on as it came; nothing more can be done when the old place refuses it.
          [[maybe_unused]] ssize_t written = write(original, line.data(), line.size());
          if (is_library_warning(line)) found.push_back(line);
        }
      }
    }

    int original = -1;
    std::mutex mutex;
    std::condition_variable seen;
    unsigned marks_sent = 0;         // guarded by mutex
    unsigned marks_seen = 0;         // guarded by mutex
    std::vector<std::string> found;  // guarded by mutex
  };
  // Never freed: the reader may still run while the process ends.
  Lines* lines_ = new Lines;
};

// gtest owns the environment once added; the pipe is set up when the tests begin.
inline ::testing::Environment* const library_warning_watch =
    ::testing::AddGlobalTestEnvironment(new LibraryWarningWatch);

}  // namespace kelpa::desktop_tests
