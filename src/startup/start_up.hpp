#pragma once
// Start-up: the facilities in their order, the setup steps, and a later launch's hand-over.

#include <string>
#include <vector>

namespace kelpa::startup {

// The whole program: returns only through the process ending (quit, a failed start).
[[noreturn]] void run(int argc, char** argv);

}  // namespace kelpa::startup
