#pragma once
// The one application-state record of the process: created by start-up, alive until the end.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/guarded.hpp"
#include "app/settings.hpp"
#include "app/timer_snapshot.hpp"
#include "app/timer_view.hpp"
#include "app/tray_look.hpp"
#include "runtime/clock.hpp"
#include "runtime/doorbell.hpp"
#include "runtime/flush_gate.hpp"
#include "runtime/notify.hpp"
#include "runtime/one_shot.hpp"
#include "shell/geometry.hpp"

namespace kelpa::api {
class ServiceClient;
}

namespace kelpa::app {

class SignInKeeper;

// What the `state` lock guards together, so that a reader always sees a snapshot, typed view
// and tray look that belong together.
struct PublishedState {
  TimerSnapshot snapshot;
  std::optional<TimerView> view;
  std::optional<TrayLook> tray_look;
  // The send order (ServiceReply::sent) of the timer reply whose view, or whose problem, is
  // published: a reply to a request sent before it changes nothing.
  std::uint64_t reply_sent = 0;
  // Bumped by every change; the UI thread never applies an older copy over a newer one.
  std::uint64_t sequence = 0;
};

// The pending browser sign-in's cancel signal, owned by the sign-in that stored it.
struct SignInCancel {
  std::uint64_t generation = 0;
  runtime::OneShotSender<std::monostate> sender;
};

// The loopback callback URL of a browser sign-in in progress, owned by that sign-in.
struct SignInRedirect {
  std::uint64_t generation = 0;
  std::string url;
};

// Bookkeeping of "settings.json" itself, used only by save_settings.
struct SettingsFileState {
  // Why the file found at start was unreadable, until it is set aside.
  std::optional<std::string> unreadable;
};

struct TimerInit {
  std::string base_url;
  std::optional<std::filesystem::path> data_dir;
  std::shared_ptr<api::ServiceClient> service;
  TimerSnapshot snapshot;
  Settings settings;
  // Why the settings file that was there was unreadable: the first save sets it aside.
  std::optional<std::string> settings_file_unreadable;
  // What quitting waits for; none where nothing waits (tests).
  runtime::FlushGate* writes = nullptr;
  // Keeps the credential store's copy of the sign-in; none where nothing is kept (tests).
  SignInKeeper* sign_in_keeper = nullptr;
};

class Timer {
 public:
  explicit Timer(TimerInit init);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const std::string base_url;
  const std::optional<std::filesystem::path> data_dir;
  const std::shared_ptr<api::ServiceClient> service;

  // Changed only through update_timer_state (state_change.hpp).
  Guarded<PublishedState> state;

  // Wakes the polling loop; one stored permit.
  runtime::Notify wake;
  // Ends the tray ticker's rest: every change of the published state and every showing of the
  // popover ring it.
  runtime::Doorbell tray_wake;

  Guarded<std::optional<SignInCancel>> sign_in_cancel;
  // Hands out the generation of each new browser sign-in.
  std::atomic<std::uint64_t> sign_in_generation{0};
  Guarded<std::optional<SignInRedirect>> sign_in_redirect;
  Guarded<std::optional<std::string>> hand_off_code;

  Guarded<std::optional<runtime::SteadyTime>> popover_blurred_at;
  // Where the program asked the popover to go and has not yet seen it arrive, oldest first: a
  // move to one of them is the program's own, not the user's.
  Guarded<std::vector<shell::PhysicalPosition>> popover_asked_at;
  Guarded<std::optional<runtime::SteadyTime>> popover_moved_at;

  // Never held together with `state`; saved with save_settings (save_settings.hpp).
  Guarded<Settings> settings;

  std::atomic<std::uint64_t> popover_save_generation{0};
  std::atomic<std::uint64_t> main_frame_save_generation{0};
  // When the delayed save of the popover's position and of the main frame is due; none while
  // no save waits. One task waits per kind, however many changes a burst brings.
  Guarded<std::optional<runtime::SteadyTime>> popover_save_due;
  Guarded<std::optional<runtime::SteadyTime>> main_frame_save_due;
  std::atomic<std::uint64_t> popout_counter{0};
  // The newest user gesture that opened a popout (PopoutFeatures::gesture).
  std::atomic<std::uint64_t> popout_gesture{0};
  Guarded<double> zoom{1.0};
  std::atomic<bool> quick_bar_reload{false};
  // Bumped by every focus change and every showing of the quick bar, so a deferred hide
  // after a lost focus knows when it is stale.
  std::atomic<std::uint64_t> quick_bar_focus_changes{0};
  std::atomic<bool> main_offline{false};
  // Held across copy-and-write of every save, so saves never interleave.
  Guarded<SettingsFileState> settings_file;
  // Every save passes it, and so does every hold of the service client's Session lock: quitting
  // closes it and waits for them. May be null.
  runtime::FlushGate* const writes;
  // May be null.
  SignInKeeper* const sign_in_keeper;
};

// A copy of the published "server": the origin every window address is built on.
std::string read_base_url(Timer& timer);

}  // namespace kelpa::app
