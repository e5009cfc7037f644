#pragma once
// The application context: every service the logic uses, handed in by main (or a test),
// never reached through globals. It lives as long as the process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_config.hpp"
#include "app/failure_line.hpp"
#include "app/timer.hpp"
#include "app/timer_snapshot.hpp"
#include "app/window_operations.hpp"

namespace kelpa::runtime {
class TimeSource;
class Runtime;
class UiThread;
}  // namespace kelpa::runtime
namespace kelpa::shell {
class EventSink;
class Windows;
}  // namespace kelpa::shell
namespace kelpa::platform {
class Autostart;
class CredentialStore;
class DeepLinks;
class Folders;
class GlobalShortcuts;
class Notifier;
class Opener;
class Tray;
}  // namespace kelpa::platform
namespace kelpa::updater {
class Updates;
}

namespace kelpa::app {

// The tray menu's "Sign out" item, registered by start-up once the tray is built, with the
// enabled state it was built with (enabled exactly when a sign-in was loaded).
struct SignOutItem {
  std::string item_id = "sign_out";
  bool enabled = false;
};

// What the UI thread last applied of the published state. Touched only on the UI thread.
struct AppliedState {
  std::uint64_t sequence = 0;
  std::optional<SignOutItem> sign_out_item;
};

struct App {
  const AppContext& context;
  Timer& timer;
  updater::Updates* updates;  // filled in by the updater's start-up step; may stay null
  runtime::TimeSource& clock;
  runtime::Runtime& runtime;
  runtime::UiThread& ui;
  shell::EventSink& events;
  shell::Windows& window_registry;  // the open windows, by label
  platform::Tray& tray;
  platform::Notifier& notifier;
  platform::Autostart& autostart;
  platform::CredentialStore& credentials;
  platform::Opener& opener;
  platform::GlobalShortcuts& shortcuts;
  platform::DeepLinks& deep_links;
  platform::Folders& folders;
  WindowOperations& window_operations;  // what the logic asks of the program's windows
  // One line per background failure; standard error unless a test listens.
  FailureLine report_failure = write_to_standard_error;
  // Brings the tray in step with the published state; runs on the UI thread after every
  // publication. Empty until the tray is built.
  std::function<void(App&)> refresh_tray;
  // UI thread only.
  AppliedState applied;
};

}  // namespace kelpa::app
