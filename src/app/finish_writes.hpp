#pragma once
// Quitting without losing a write: a settings save or a change of the stored sign-in (a token
// refresh with its persist call) that is in progress may finish, for a bounded time, before the
// process ends; none begins after.

#include "app/app.hpp"
#include "runtime/clock.hpp"

namespace kelpa::app {

inline constexpr runtime::Millis kQuitWaitLimit{2000};
// A keyring's prompt up at quit stays the person's to answer this long, as long as the store
// gives it, so that a rotated sign-in they let through is kept.
inline constexpr runtime::Millis kQuitPromptWaitLimit{120'000};

// Closes the write gate and waits at most kQuitWaitLimit of the app's clock, or, for the
// credential store while it shows a prompt, kQuitPromptWaitLimit. False, with one failure line,
// when a write was still running then.
bool finish_writes_before_quit(App& app);

}  // namespace kelpa::app
