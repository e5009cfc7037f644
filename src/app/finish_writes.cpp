#include "app/finish_writes.hpp"

#include "runtime/flush_gate.hpp"

namespace kelpa::app {

bool finish_writes_before_quit(App& app) {
  if (app.timer.writes == nullptr) return true;
  if (app.timer.writes->close(app.clock, kQuitWaitLimit)) return true;
  if (app.report_failure) {
    app.report_failure(
        "Kelpa Timer couldn't finish keeping its settings and sign-in before quitting: still "
        "busy after 2 s");
  }
  return false;
}

}  // namespace kelpa::app
