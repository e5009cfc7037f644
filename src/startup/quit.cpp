#include "startup/quit.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/finish_writes.hpp"
#include "platform/linux/session_bus.hpp"

namespace kelpa::startup {

void quit_program(app::App& app) {
  app::finish_writes_before_quit(app);
  // Answers already given (the menu call that asked to quit) reach their callers.
  platform::linux_desktop::flush_session_bus(std::chrono::milliseconds(500));
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace kelpa::startup
