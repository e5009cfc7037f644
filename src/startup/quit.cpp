#include "startup/quit.hpp"

#include <unistd.h>

#include <cstdio>

namespace kelpa::startup {

void quit_program() {
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace kelpa::startup
