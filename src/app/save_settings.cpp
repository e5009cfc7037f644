#include "app/save_settings.hpp"

#include <string>

namespace kelpa::app {

void save_settings(Timer& timer, const FailureLine& report_failure) {
  if (!timer.data_dir) return;
  const runtime::FlushGate::Pass pass = runtime::enter(timer.writes);
  auto failure =
      timer.settings_file.with([&](SettingsFileState& file) -> std::optional<std::string> {
        const Settings copy = timer.settings.copy();
        if (file.set_aside_pending) {
          // Keep the user's unreadable file rather than overwrite it.
          if (auto set_aside = set_aside_settings_file(*timer.data_dir); !set_aside)
            return set_aside.error();
          file.set_aside_pending = false;
        }
        if (auto written = write_settings_file(*timer.data_dir, copy); !written)
          return written.error();
        return std::nullopt;
      });
  if (failure && report_failure)
    report_failure("Kelpa Timer couldn't keep its settings: " + *failure);
}

void save_settings(App& app) { save_settings(app.timer, app.report_failure); }

}  // namespace kelpa::app
