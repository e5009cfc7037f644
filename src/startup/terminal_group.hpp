#pragma once
// Ctrl+C in a terminal sends SIGINT to every process of the terminal's foreground group: the
// program, and the helper processes the web engine starts, which die of it. A web process that
// dies while WebKitGTK (2.50) is still launching it takes the program down with SIGTRAP
// ("readPIDFromPeer: Unexpected short read from PID socket"), before the program could quit.
// Started from a terminal, the program moves itself (and so whatever it starts) to a group of
// its own, and leaves in the terminal's group a small process that hands Ctrl+C, a hang-up and
// SIGTERM on to the program alone. Pinned by
// RunScriptTest.CtrlCAtAnyMomentOfTheStartQuitsTheProgramCleanly.

namespace kelpa::startup {

// Once, first thing (it forks: the processes it starts only make async-signal-safe calls). Does
// nothing where the process is not in its terminal's foreground group, or leads its session (it
// can't change groups then).
void keep_helpers_out_of_the_terminal_group();

}  // namespace kelpa::startup
