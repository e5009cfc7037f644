#pragma once
// Where failures that happen in the background are reported.

#include <functional>
#include <string_view>

namespace kelpa::app {

// Where background failures that nobody can act on go: one line each, beginning
// "Kelpa Timer couldn't ".
using FailureLine = std::function<void(std::string_view line)>;

// Writes the line and a line break to standard error in one call.
void write_to_standard_error(std::string_view line);

}  // namespace kelpa::app
