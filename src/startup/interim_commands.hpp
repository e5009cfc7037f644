#pragma once
// The command dispatcher until the command bodies land: the commands that need nothing but
// the state and the windows work; every other admitted command answers that it isn't here yet.

#include "app/app.hpp"
#include "shell/invocation.hpp"

namespace kelpa::startup {

// UI thread: answers one admitted invocation.
void handle_invoke(app::App& app, shell::Invocation invocation);

// Ends the program with code 0, output flushed.
[[noreturn]] void quit_program();

}  // namespace kelpa::startup
