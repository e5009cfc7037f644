#pragma once
// What a launch asks for, read from its arguments before anything starts: the usage text or
// the version (answered on standard output without reaching a running instance), an install
// or uninstall (done by this process alone), or the program itself with its kelpa: links.
// An argument the table does not know is passed over: a start goes on, and a later launch still
// hands its arguments to the running copy. Only an install or uninstall refuses one.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kelpa::startup {

enum class LaunchRequest { run, help, version, install, uninstall };

struct LaunchOptions {
  LaunchRequest request = LaunchRequest::run;
  std::optional<std::string> package;  // --install
  bool purge = false;                  // --uninstall --purge
  // What the launch passed over, each as one sentence ("unknown option --x").
  std::vector<std::string> ignored;
};

// `args`: the program first. "--help" and "--version" win over everything else that reads.
std::expected<LaunchOptions, std::string> read_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace kelpa::startup
