#include "app/failure_line.hpp"

#include <unistd.h>

#include <string>

#include "util/posix.hpp"

namespace kelpa::app {

void write_to_standard_error(std::string_view line) {
  std::string text(line);
  text += '\n';
  // Nowhere to tell of a standard error that takes nothing.
  (void)util::write_all(STDERR_FILENO, text);
}

}  // namespace kelpa::app
