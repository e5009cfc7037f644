/*
 * Reads the command line and acts on the request. A bad command line prints the error and usage to
 * stderr and exits with 2. Help and version print to stdout and exit with 0, install and uninstall
 * return their own exit codes, and only "run" starts the program.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "startup/command_line.hpp"
#include "startup/self_update.hpp"
#include "startup/start_up.hpp"
#include "startup/uninstall.hpp"

int main(int argc, char** argv) {
  namespace startup = kelpa::startup;
  // Read before the instance lock: a wrong install or uninstall never reaches a running copy.
  auto options = startup::read_command_line(std::vector<std::string>(argv, argv + argc));
  if (!options) {
    std::fprintf(stderr, "kelpa-timer: %s\n%s", options.error().c_str(),
                 startup::usage_text().c_str());
    return 2;
  }
  // Options that were ignored are reported but don't stop the launch.
  for (const std::string& ignored : options->ignored)
    std::fprintf(stderr, "kelpa-timer: %s, ignored\n", ignored.c_str());
  switch (options->request) {
    case startup::LaunchRequest::help:
      std::fputs(startup::usage_text().c_str(), stdout);
      return 0;
    case startup::LaunchRequest::version:
      std::fputs(startup::version_text().c_str(), stdout);
      return 0;
    case startup::LaunchRequest::install:
      return startup::install_package_file(*options->package);
    case startup::LaunchRequest::uninstall:
      return startup::uninstall_per_user(options->purge);
    case startup::LaunchRequest::run:
      break;
  }
  // When `run` returns, `main` ends with the implicit exit code 0.
  startup::run(argc, argv);
}
