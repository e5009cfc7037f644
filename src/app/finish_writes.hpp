#pragma once
// Quitting without losing a write: a settings save or a change of the stored sign-in (a token
// refresh with its persist call) that is in progress may finish, for a bounded time, before the
// process ends; none begins after.

#include "app/app.hpp"
#include "runtime/clock.hpp"

namespace kelpa::app {

inline constexpr runtime::Millis kQuitWaitLimit{2000};

// Closes the write gate and waits at most kQuitWaitLimit of the app's clock. False, with one
// failure line, when a write was still running then.
bool finish_writes_before_quit(App& app);

}  // namespace kelpa::app
