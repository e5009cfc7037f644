#pragma once
// A whole App wired to the fake service and recording fakes, for the sign-in flows.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/service_client.hpp"
#include "app/app.hpp"
#include "app/timer.hpp"
#include "auth/session_store.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/windows.hpp"
#include "support/fake_platform/fake_autostart.hpp"
#include "support/fake_platform/fake_credential_store.hpp"
#include "support/fake_platform/fake_deep_links.hpp"
#include "support/fake_platform/fake_event_sink.hpp"
#include "support/fake_platform/fake_folders.hpp"
#include "support/fake_platform/fake_global_shortcuts.hpp"
#include "support/fake_platform/fake_notifier.hpp"
#include "support/fake_platform/fake_opener.hpp"
#include "support/fake_platform/fake_tray.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/fake_windows/fake_window_operations.hpp"

namespace kelpa::auth::testing {

class NoShellWindows final : public shell::Windows {
 public:
  std::shared_ptr<shell::Window> get(std::string_view) override { return nullptr; }
  std::vector<std::string> labels() override { return {}; }
  std::expected<std::shared_ptr<shell::Window>, std::string> create(
      shell::WindowDefinition) override {
    return std::unexpected(std::string("no windows in this test"));
  }
  void set_menu_handler(shell::MenuEventHandler) override {}
};

class AppFixture {
 public:
  // Signed out unless `stored` is given; the service's origin is this run's base URL.
  explicit AppFixture(std::optional<api::Session> stored = std::nullopt)
      : context(app::build_app_context()),
        timer(make_init(stored)),
        app{.context = context,
            .timer = timer,
            .updates = nullptr,
            .clock = clock,
            .runtime = runtime,
            .ui = ui,
            .events = events,
            .shell_windows = shell_windows,
            .tray = tray,
            .notifier = notifier,
            .autostart = autostart,
            .credentials = credentials,
            .opener = opener,
            .shortcuts = shortcuts,
            .deep_links = deep_links,
            .folders = folders,
            .windows = windows,
            .report_failure =
                [this](std::string_view line) {
                  std::lock_guard lock(mutex_);
                  failures_.emplace_back(line);
                },
            .refresh_tray = {},
            .applied = {}} {}

  // A sign-in the fake service knows.
  api::Session issued_session(std::int64_t expires_in_ms = 3'600'000) {
    const auto tokens = service.issue_tokens(3600);
    return api::Session{service.origin(), tokens.client_id, tokens.access_token,
                        tokens.refresh_token, clock.now_ms() + expires_in_ms};
  }

  std::optional<std::string> stored_secret() const {
    return credentials.secret(session_service_name, session_account_name);
  }

  app::TimerSnapshot snapshot() { return timer.state.copy().snapshot; }

  // The "timer://state" payloads published so far, after running the UI thread's queue.
  std::vector<nlohmann::ordered_json> published() {
    ui.run_pending();
    return events.payloads("timer://state");
  }

  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

  // Waits (real time, bounded) until the window operation has been called `count` times.
  bool await_window_call(const std::string& operation, std::size_t count = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (windows.calls_of(operation).size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  fake_service::FakeService service;
  runtime::SystemClock clock;
  fake_platform::FakeCredentialStore credentials;
  app::AppContext context;
  runtime::Runtime runtime{2};
  runtime::ManualUiThread ui;
  fake_platform::FakeEventSink events;
  NoShellWindows shell_windows;
  fake_platform::FakeTray tray;
  fake_platform::FakeNotifier notifier;
  fake_platform::FakeAutostart autostart;
  fake_platform::FakeOpener opener;
  fake_platform::FakeGlobalShortcuts shortcuts;
  fake_platform::FakeDeepLinks deep_links;
  fake_platform::FakeFolders folders;
  kelpa::testing::FakeWindowOperations windows;
  app::Timer timer;
  app::App app;

 private:
  app::TimerInit make_init(const std::optional<api::Session>& stored) {
    auto http = api::HttpClient::create(api::service_user_agent("0.4.0"));
    app::TimerInit init;
    init.base_url = service.origin();
    // `timer` is built from this init; the hook runs only later.
    init.service = std::make_shared<api::ServiceClient>(
        std::move(*http),
        persist_hook(credentials, app::write_to_standard_error,
                     [this](const std::string& reason) { remember_unkept_sign_in(timer, reason); }),
        stored, [this] { return clock.now_ms(); });
    init.snapshot.server = stored ? stored->server : service.origin();
    init.snapshot.phase = stored ? app::TimerPhase::Ready : app::TimerPhase::SignedOut;
    return init;
  }

  std::mutex mutex_;
  std::vector<std::string> failures_;
};

}  // namespace kelpa::auth::testing
