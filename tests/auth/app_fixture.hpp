#pragma once
// The sign-in flows' App: the shared test App on the system's clock, talking to the fake service
// over real HTTP and keeping its sign-ins in the fake credential store as the program does.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/service_client.hpp"
#include "app/app.hpp"
#include "app/timer.hpp"
#include "auth/session_store.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::auth::testing {

class AppFixture {
 public:
  // Signed out unless `stored` is given; the service's origin is this run's base URL.
  explicit AppFixture(std::optional<api::Session> stored = std::nullopt,
                      fake_service::Options service_options = {},
                      std::optional<std::filesystem::path> signed_out_file = std::nullopt)
      : service(service_options),
        test_app_({.init = kelpa::testing::default_timer_init(),
                   .service_origin = service.origin(),
                   .stored = std::move(stored),
                   .system_clock = true,
                   .signed_out_file = std::move(signed_out_file)}) {}

  // A sign-in the fake service knows.
  api::Session issued_session(std::int64_t expires_in_ms = 3'600'000) {
    const auto tokens = service.issue_tokens(3600);
    return api::Session{service.origin(), tokens.client_id, tokens.access_token,
                        tokens.refresh_token, app.clock.now_ms() + expires_in_ms};
  }

  std::optional<std::string> stored_secret() const { return test_app_.stored_secret(); }

  app::TimerSnapshot snapshot() { return timer.state.copy().snapshot; }

  // The "timer://state" payloads published so far, after running the UI thread's queue.
  std::vector<nlohmann::ordered_json> published() {
    test_app_.run_ui();
    return test_app_.states();
  }

  std::vector<std::string> failures() { return test_app_.failure_lines(); }

  bool await_window_call(const std::string& operation, std::size_t count = 1) {
    return test_app_.await_window_call(operation, count);
  }

  fake_service::FakeService service;

 private:
  kelpa::testing::TestApp test_app_;

 public:
  app::App& app = test_app_.app;
  app::Timer& timer = *test_app_.timer;
  fake_platform::FakeCredentialStore& credentials = test_app_.credentials;
  fake_platform::FakeOpener& opener = test_app_.opener;
  kelpa::testing::FakeWindowOperations& window_operations = test_app_.window_operations;
};

}  // namespace kelpa::auth::testing
