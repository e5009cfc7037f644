#pragma once
// What a launch asks for before anything starts: the usage text or the version, each answered
// on standard output without reaching a running instance, or the program itself.

#include <string>
#include <vector>

namespace kelpa::startup {

enum class LaunchRequest { run, help, version };

// The first of "--help" and "--version" among the arguments (program first) decides.
LaunchRequest launch_request(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace kelpa::startup
