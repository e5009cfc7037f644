#pragma once
// The program's one way out while it runs.

namespace kelpa::app {
struct App;
}

namespace kelpa::startup {

// Lets a settings save or a change of the stored sign-in in progress finish (at most 2 s), then
// ends the program with code 0, output flushed, without static destruction under running
// worker threads.
[[noreturn]] void quit_program(app::App& app);

}  // namespace kelpa::startup
