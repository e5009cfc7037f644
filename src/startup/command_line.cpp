#include "startup/command_line.hpp"

#include "app/app_config.hpp"

namespace kelpa::startup {

LaunchRequest launch_request(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") return LaunchRequest::help;
    if (args[i] == "--version") return LaunchRequest::version;
  }
  return LaunchRequest::run;
}

std::string usage_text() {
  return "Usage: kelpa-timer [--autostart] [kelpa://LINK]\n"
         "       kelpa-timer --install PACKAGE\n"
         "\n"
         "Kelpa Timer keeps your Kelpa timer in the system tray. Launched again while it runs,\n"
         "it opens the main window, or the kelpa:// link it was given.\n"
         "\n"
         "  --autostart        start as at login, without the main window\n"
         "  --install PACKAGE  install this package (.tar.gz) for you alone, and end\n"
         "  --help             show this text and end\n"
         "  --version          show the version and end\n";
}

std::string version_text() {
  return std::string(app::kProductName) + " " + std::string(app::kVersion) + "\n";
}

}  // namespace kelpa::startup
