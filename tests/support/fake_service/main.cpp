// kelpa-fake-service [--port N] [--demo]: the local Kelpa service. Prints its origin on the first
// line of standard output and serves until it is killed.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "support/fake_service/fake_service.hpp"

namespace {

int usage() {
  std::cerr << "usage: kelpa-fake-service [--port N] [--demo]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kelpa::fake_service::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else {
      return usage();
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  kelpa::fake_service::FakeService service(options);
  if (service.port() == 0) {
    std::cerr << "kelpa-fake-service: " << service.error() << "\n";
    return 1;
  }
  std::cout << service.origin() << std::endl;
  int received = 0;
  sigwait(&stop_signals, &received);
  service.stop();
  return 0;
}
