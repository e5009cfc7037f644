// The fake watcher and notification server as one program for whole-program tests: it prints
// one JSON line per item registration and per notification on standard output.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"

namespace {
volatile std::sig_atomic_t stopping = 0;
}

int main() {
  // Started by the bus, whose output nobody reads, it writes its lines to this file instead.
  if (const char* log = std::getenv("KELPA_FAKE_DESKTOP_LOG"); log != nullptr && *log != '\0') {
    if (std::freopen(log, "a", stdout) == nullptr) return 1;
  }
  std::signal(SIGTERM, [](int) { stopping = 1; });
  std::signal(SIGINT, [](int) { stopping = 1; });
  kelpa::fake_desktop::FakeWatcher watcher;
  kelpa::fake_desktop::FakeNotificationServer notifications;
  std::string error;
  if (!watcher.start(&error) || !notifications.start(&error)) {
    std::fprintf(stderr, "fake desktop services couldn't start: %s\n", error.c_str());
    return 1;
  }
  std::puts(R"({"ready":true})");
  std::fflush(stdout);
  std::size_t items = 0, notes = 0;
  // Ends with its bus too, as a service the bus started must.
  while (stopping == 0 && notifications.connected()) {
    auto registered = watcher.items();
    for (; items < registered.size(); ++items) {
      std::puts(nlohmann::json{{"item", registered[items].service}}.dump().c_str());
    }
    auto received = notifications.received();
    for (; notes < received.size(); ++notes) {
      const auto& n = received[notes];
      std::puts(nlohmann::json{
          {"notification", {{"app", n.app_name}, {"summary", n.summary}, {"body", n.body}}}}
                    .dump()
                    .c_str());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
