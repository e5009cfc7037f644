#pragma once
// The program's one way out while it runs.

namespace kelpa::app {
struct App;
}

namespace kelpa::startup {

// Hides every window and the tray at once, lets a settings save or a change of the stored
// sign-in in progress finish (at most 2 s; a token refresh already sent, within its own
// request limit), then ends the program with code 0, output flushed, without static
// destruction under running worker threads.
[[noreturn]] void quit_program(app::App& app);

}  // namespace kelpa::startup
