/*
 * Builds the Timer by moving each part of its TimerInit in, and reads the published server under
 * the state lock.
 */
#include "app/timer.hpp"

namespace kelpa::app {

// Published state starts with no view, no tray look, and reply_sent 0.
Timer::Timer(TimerInit init)
    : base_url(std::move(init.base_url)),
      data_dir(std::move(init.data_dir)),
      service(std::move(init.service)),
      state(PublishedState{std::move(init.snapshot), std::nullopt, std::nullopt, 0}),
      settings(std::move(init.settings)),
      settings_file(SettingsFileState{std::move(init.settings_file_unreadable)}),
      writes(init.writes),
      sign_in_keeper(init.sign_in_keeper) {}

std::string read_base_url(Timer& timer) {
  return timer.state.with([](PublishedState& s) { return s.snapshot.server; });
}

}  // namespace kelpa::app
