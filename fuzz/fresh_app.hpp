#pragma once
// An App for one fuzz input: a fresh Timer and fresh recorders of what reaches the page and
// the notifications, around the tests' fakes of everything else, which are made once per
// process (making them for every input would cost more than the code under test).

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/timer.hpp"
#include "platform/notifier.hpp"
#include "shell/event_sink.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::fuzz {

// Keeps the last payload of each emission only.
class LastEvent final : public shell::EventSink {
 public:
  std::expected<void, std::string> emit_all(std::string_view event,
                                            const nlohmann::ordered_json& payload) override {
    last_event = std::string(event);
    last_payload = payload;
    ++count;
    return {};
  }
  std::string last_event;
  nlohmann::ordered_json last_payload;
  std::size_t count = 0;
};

class CountingNotifier final : public platform::Notifier {
 public:
  std::expected<void, std::string> show(const platform::Notification&) override {
    ++shown;
    return {};
  }
  std::size_t shown = 0;
};

class FreshApp {
 public:
  explicit FreshApp(app::TimerInit init = testing::default_timer_init())
      : timer(std::make_unique<app::Timer>(std::move(init))),
        app(fakes().app_with({.timer = timer.get(),
                              .events = &events,
                              .notifier = &notifier,
                              .keep_failure_lines = false})) {
    fakes().window_operations.clear();
    fakes().tray.clear_calls();
  }

  static testing::TestApp& fakes() {
    static testing::TestApp made;
    return made;
  }
  testing::FakeWindowOperations& window_operations() { return fakes().window_operations; }
  std::size_t run_ui() { return fakes().run_ui(); }

  LastEvent events;
  CountingNotifier notifier;
  std::unique_ptr<app::Timer> timer;
  app::App app;
};

}  // namespace kelpa::fuzz
