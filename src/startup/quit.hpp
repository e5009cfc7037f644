#pragma once
// The program's one way out while it runs.

namespace kelpa::startup {

// Ends the program with code 0, output flushed, without static destruction under running
// worker threads.
[[noreturn]] void quit_program();

}  // namespace kelpa::startup
