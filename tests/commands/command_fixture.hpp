#pragma once
// An App of recording fakes whose service client talks to a real fake service on 127.0.0.1,
// with the dispatcher installed. Sleeps of the commands pass at once on the test clock.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/invocation.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::commands::testing {

// Short, so that a late answer of the service is a failure soon; long enough that a loaded
// machine still answers in time.
inline constexpr std::chrono::milliseconds kClientTimeLimit{1000};
inline constexpr std::int64_t kNow = 1'772'442'000'000;  // 2026-03-02T09:00:00Z

struct Outcome {
  bool handled = false;
  bool answered = false;
  shell::CommandReply reply;
};

class CommandFixture {
 public:
  explicit CommandFixture(bool signed_in = true);
  ~CommandFixture();

  // Invokes from the popover and waits (real time, bounded) for the answer of an async one.
  Outcome invoke(const std::string& command, nlohmann::json args = nlohmann::json::object());

  // The requests the service received to the timer API, in order, as "METHOD path".
  std::vector<std::string> timer_requests() const;

  // Puts a typed and a raw view in the published state.
  void publish_view(const nlohmann::json& raw);

  fake_service::FakeService service;
  std::unique_ptr<kelpa::testing::TestApp> test;
  int quits = 0;
  std::unique_ptr<Dispatcher> dispatcher;

  app::App& app() { return test->app; }
};

}  // namespace kelpa::commands::testing
