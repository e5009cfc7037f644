/*
 * Runs the self-update in attempts: each one builds an updater, checks for a newer release,
 * downloads it verified and parks it in the shared Updates slot. run_updater repeats attempts
 * until one succeeds, then publishes the version. install_ready_update later empties the slot,
 * installs, and restarts on the UI thread.
 */
#include "updater/update_task.hpp"

#include "runtime/clock.hpp"
#include "runtime/ui_thread.hpp"

namespace kelpa::updater {

std::optional<std::string> fetch_ready_update(UpdateTaskContext& context) {
  auto updater = context.facility.build();
  if (!updater) {
    context.report_failure("Kelpa Timer can't update itself: " + updater.error());
    return std::nullopt;
  }
  auto offered = (*updater)->check();
  if (!offered) {
    context.report_failure("Kelpa Timer couldn't ask for an update: " + offered.error());
    return std::nullopt;
  }
  // A missing newer release is not a failure: nothing is reported and the caller waits for its
  // next period.
  if (!*offered) return std::nullopt;
  Release& release = **offered;
  auto package = (*updater)->download(release);
  if (!package) {
    context.report_failure("Kelpa Timer couldn't download " + release.version_text + ": " +
                           package.error());
    return std::nullopt;
  }
  // The version text is copied first because the release is moved into the slot on the next line.
  std::string version = release.version_text;
  context.updates.put(ReadyUpdate{std::move(release), std::move(*package)});
  return version;
}

void run_updater(UpdateTaskContext& context, std::stop_token stop) {
  if (!runtime::sleep_for(context.clock, kFirstDelay, stop)) return;
  for (;;) {
    if (auto version = fetch_ready_update(context)) {
      context.publish_update_ready(std::move(*version));
      return;
    }
    if (!runtime::sleep_for(context.clock, kRecheckPeriod, stop)) return;
  }
}

std::expected<void, std::string> install_ready_update(UpdateFacility& facility, Updates& updates,
                                                      runtime::UiThread& ui) {
  auto ready = updates.take();
  if (!ready) return std::unexpected(std::string(kNoUpdateReady));
  std::string error;
  if (auto installed = facility.install(ready->release, ready->package); !installed) {
    error = installed.error();
  } else {
    // The new program replaces this one between two events of the UI thread, never halfway
    // through a window's or the bus's work. Returns only when the restart failed.
    error = runtime::call_on_ui(ui, [&facility] {
              return facility.restart();
            }).value_or("the program is ending");
  }
  // Reached only on failure, because a successful restart does not return; putting the update back
  // lets a later install retry without downloading again.
  updates.put(std::move(*ready));
  return std::unexpected("Kelpa Timer couldn't update: " + error);
}

}  // namespace kelpa::updater
