#pragma once
// The save of geometry the user changes: "settings.json" is written 600 ms after the last
// change of a burst, by one waiting task per kind, so a long drag holds no more than one worker.

#include <optional>

#include "app/app.hpp"
#include "app/guarded.hpp"
#include "runtime/clock.hpp"

namespace kelpa::window {

inline constexpr runtime::Millis kGeometrySaveDelay{600};

// Moves the save's due time to 600 ms from now, starting the waiting task when none waits.
void save_settings_later(app::App& app, app::Guarded<std::optional<runtime::SteadyTime>>& due);

}  // namespace kelpa::window
