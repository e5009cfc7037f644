#pragma once
// Saving the settings file after a change.

#include "app/app.hpp"
#include "app/timer.hpp"

namespace kelpa::app {

// Rewrites "settings.json" whole from a copy of `Settings`. Nothing without a data folder.
// One save at a time; an unreadable file found at start, or a folder found where the file goes,
// is first set aside as "settings.json.bad" (or the next free name after it), said in one line. A
// failure is one line "Kelpa Timer couldn't keep its settings: {error}"; the settings stay in
// memory. Call it after releasing the settings lock.
void save_settings(Timer& timer, const FailureLine& report_failure);
void save_settings(App& app);

}  // namespace kelpa::app
