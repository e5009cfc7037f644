#pragma once
// The update task and installing what it made ready.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "updater/update_facility.hpp"
#include "updater/updates.hpp"

namespace kelpa::runtime {
class TimeSource;
class UiThread;
}  // namespace kelpa::runtime

namespace kelpa::updater {

inline constexpr std::chrono::seconds kFirstDelay{20};
inline constexpr std::chrono::seconds kRecheckPeriod{21'600};
inline constexpr std::string_view kNoUpdateReady = "No update is ready yet.";

// What the task works with.
struct UpdateTaskContext {
  UpdateFacility& facility;
  Updates& updates;
  runtime::TimeSource& clock;
  // One line per failure, on standard error in the program.
  std::function<void(std::string_view line)> report_failure;
  // Sets the snapshot's "update" and publishes it.
  std::function<void(std::string version)> publish_update_ready;
};

// One attempt: build, check, download; the version text of an update it made ready.
std::optional<std::string> fetch_ready_update(UpdateTaskContext& context);

// Waits 20 s, then tries every 21,600 s until an attempt makes an update ready, publishes it
// and ends. Ends early when `stop` is requested.
void run_updater(UpdateTaskContext& context, std::stop_token stop);

// The body of "install_update", called off the UI thread so that the windows stay live while
// the package unpacks: installs the waiting update, then restarts from the UI thread. On
// failure the update goes back into the slot.
std::expected<void, std::string> install_ready_update(UpdateFacility& facility, Updates& updates,
                                                      runtime::UiThread& ui);

}  // namespace kelpa::updater
