#include "app/finish_writes.hpp"

#include "api/service_client.hpp"
#include "runtime/flush_gate.hpp"

namespace kelpa::app {

bool finish_writes_before_quit(App& app) {
  if (app.timer.writes == nullptr) return true;
  if (app.timer.writes->close(app.clock, kQuitWaitLimit)) return true;
  // A token refresh already sent has rotated the refresh token at the service: its answer is
  // waited for within its own request limit, or the next start would have to sign in again.
  if (app.timer.service && app.timer.service->finish_refresh_in_flight() &&
      app.timer.writes->inside() == 0)
    return true;
  if (app.report_failure) {
    app.report_failure(
        "Kelpa Timer couldn't finish keeping its settings and sign-in before quitting: still "
        "busy after 2 s");
  }
  return false;
}

}  // namespace kelpa::app
