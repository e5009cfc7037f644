#pragma once
// An App whose every service is a recording fake, for tests of the logic that takes an App.
// Work posted to the UI thread waits until the test calls run_ui(). Options give it a real
// service client with the program's sign-in keeping, or the system's clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/service_client.hpp"
#include "app/app.hpp"
#include "app/sign_in_keeper.hpp"
#include "app/timer.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui_thread.hpp"
#include "support/fake_platform/fake_autostart.hpp"
#include "support/fake_platform/fake_clock.hpp"
#include "support/fake_platform/fake_credential_store.hpp"
#include "support/fake_platform/fake_deep_links.hpp"
#include "support/fake_platform/fake_event_sink.hpp"
#include "support/fake_platform/fake_folders.hpp"
#include "support/fake_platform/fake_global_shortcuts.hpp"
#include "support/fake_platform/fake_notifier.hpp"
#include "support/fake_platform/fake_opener.hpp"
#include "support/fake_platform/fake_tray.hpp"
#include "support/fake_platform/fake_windows.hpp"
#include "support/test_app/fake_window_operations.hpp"

namespace kelpa::testing {

// A signed-out Timer on "https://kelpa.work" with no data folder.
app::TimerInit default_timer_init();

struct TestAppOptions {
  app::TimerInit init = default_timer_init();
  // The Timer talks to the service at this origin through the real HTTP client, signed in with
  // `stored` (signed out without), and keeps its sign-ins in `credentials` as the program does,
  // through `keeper`.
  // `init`'s base URL, server and phase then follow.
  std::optional<std::string> service_origin;
  std::optional<api::Session> stored;
  // The App runs on the system's clock instead of `clock`.
  bool system_clock = false;
  // Where a sign-out the store could not be told is remembered; nowhere without.
  std::optional<std::filesystem::path> signed_out_file = {};
};

// What a bench or a fuzz input puts in place of a TestApp's own parts in an App around its fakes;
// each unset one is the TestApp's own.
struct AppParts {
  app::Timer* timer = nullptr;
  shell::EventSink* events = nullptr;
  platform::Notifier* notifier = nullptr;
  runtime::TimeSource* clock = nullptr;
  // Off, failure lines go nowhere (a fuzzer's millions of inputs would pile them up).
  bool keep_failure_lines = true;
};

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  explicit TestApp(app::TimerInit init)
      : TestApp(TestAppOptions{
            .init = std::move(init), .service_origin = {}, .stored = {}, .system_clock = false}) {}
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;
  // Lets a write in progress tell the App before the App goes, then ends every task of the
  // run time while what they use is still there.
  ~TestApp();

  const app::AppContext context;
  fake_platform::FakeClock clock;
  runtime::SystemClock system_clock;
  runtime::Runtime runtime{2};
  runtime::ManualUiThread ui;
  fake_platform::FakeEventSink events;
  fake_platform::FakeWindows window_registry;
  fake_platform::FakeTray tray;
  fake_platform::FakeNotifier notifier;
  fake_platform::FakeAutostart autostart;
  fake_platform::FakeCredentialStore credentials;
  fake_platform::FakeOpener opener;
  fake_platform::FakeGlobalShortcuts shortcuts;
  fake_platform::FakeDeepLinks deep_links;
  fake_platform::FakeFolders folders;
  FakeWindowOperations window_operations;
  // Set with a service origin.
  std::unique_ptr<app::SignInKeeper> keeper;
  const std::unique_ptr<app::Timer> timer;
  app::App app;

  // An App of this one's fakes, with `parts` in place of its own.
  app::App app_with(const AppParts& parts);

  // Runs what was posted to the UI thread.
  std::size_t run_ui() { return ui.run_pending(); }
  // The "timer://state" payloads emitted so far.
  std::vector<nlohmann::ordered_json> states() const;
  // The lines written as background failures.
  std::vector<std::string> failure_lines() const;
  // The sign-in kept in `credentials`, as the program keeps it, once the writes under way end.
  std::optional<std::string> stored_secret() const;
  // Waits (real time, bounded) until the window operation has been called `count` times.
  bool await_window_call(const std::string& operation, std::size_t count = 1,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  app::TimerInit make_init(TestAppOptions& options);

  mutable std::mutex mutex_;
  std::vector<std::string> failure_lines_;
};

}  // namespace kelpa::testing
