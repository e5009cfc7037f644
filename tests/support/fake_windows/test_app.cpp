/*
 * Builds the test application. default_timer_init gives a timer setup with a fixed base URL and
 * version. TestApp's constructor wires its own members into the app context by reference and
 * gathers failure reports under a mutex. states() reads the state-event payloads from the recorded
 * events, and failure_lines() copies the gathered lines under that same lock.
 */
#include "support/fake_windows/test_app.hpp"

#include "app/state_change.hpp"

namespace kelpa::testing {

app::TimerInit default_timer_init() {
  app::TimerInit init;
  init.base_url = "https://kelpa.work";
  // The snapshot's server is copied from base_url, so the two start equal.
  init.snapshot.server = init.base_url;
  init.snapshot.version = "0.4.0";
  return init;
}

TestApp::TestApp(app::TimerInit init)
    : context(app::build_app_context()),
      timer(std::make_unique<app::Timer>(std::move(init))),
      app{.context = context,
          .timer = *timer,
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
                // Takes the mutex that failure_lines() takes, so a reader never sees a
                // half-appended vector.
                std::lock_guard lock(mutex_);
                failure_lines_.emplace_back(line);
              },
          .refresh_tray = {},
          .applied = {}} {}

std::vector<nlohmann::ordered_json> TestApp::states() const {
  return events.payloads(app::kStateEvent);
}

std::vector<std::string> TestApp::failure_lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made while locked, so the caller reads it after the lock is released.
  return failure_lines_;
}

}  // namespace kelpa::testing
