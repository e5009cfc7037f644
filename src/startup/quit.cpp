#include "startup/quit.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/finish_writes.hpp"
#include "platform/linux/glib/session_bus.hpp"
#include "platform/linux/gtk/display.hpp"
#include "platform/tray.hpp"
#include "shell/windows.hpp"
#include "startup/running_instance.hpp"

namespace kelpa::startup {

namespace {

// The program is gone for the user at once, whatever write it then waits for.
void hide_everything(app::App& app) {
  for (const std::string& label : app.window_registry.labels()) {
    if (auto window = app.window_registry.get(label)) (void)window->hide();
  }
  app.tray.withdraw();
  platform::linux_desktop::flush_display();
}

}  // namespace

void quit_program(app::App& app) {
  tell_later_launches_this_copy_quits();
  hide_everything(app);
  app::finish_writes_before_quit(app);
  // Answers already given (the menu call that asked to quit) reach their callers.
  platform::linux_desktop::flush_session_bus(std::chrono::milliseconds(500));
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace kelpa::startup
