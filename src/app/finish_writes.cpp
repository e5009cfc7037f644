#include "app/finish_writes.hpp"

#include <algorithm>
#include <string>

#include "api/service_client.hpp"
#include "app/sign_in_keeper.hpp"
#include "runtime/flush_gate.hpp"

namespace kelpa::app {
namespace {

// What the credential store gets after the gate at least, so that a Session a late refresh
// brought still reaches a store that answers.
constexpr runtime::Millis kStoreWaitFloor{500};

// Closes the gate: the writes in progress end, and no Session changes after.
bool close_gate(App& app) {
  if (app.timer.writes == nullptr) return true;
  if (app.timer.writes->close(app.clock, kQuitWaitLimit)) return true;
  // A token refresh already sent has rotated the refresh token at the service: its answer is
  // waited for within its own request limit, or the next start would have to sign in again.
  return app.timer.service && app.timer.service->finish_refresh_in_flight() &&
         app.timer.writes->inside() == 0;
}

}  // namespace

bool finish_writes_before_quit(App& app) {
  const runtime::SteadyTime began = app.clock.steady_now();
  const bool closed = close_gate(app);
  // Then the credential store takes the newest Session, and what it could not keep before is
  // written again.
  bool kept = true;
  if (app.timer.sign_in_keeper != nullptr) {
    const auto spent = std::chrono::duration_cast<runtime::Millis>(app.clock.steady_now() - began);
    kept = app.timer.sign_in_keeper->finish(app.clock,
                                            std::max(kStoreWaitFloor, kQuitWaitLimit - spent),
                                            kQuitPromptWaitLimit) != SignInKeeper::Finished::busy;
  }
  if (closed && kept) return true;
  if (app.report_failure) {
    const auto waited = std::chrono::round<std::chrono::seconds>(app.clock.steady_now() - began);
    app.report_failure(
        "Kelpa Timer couldn't finish keeping its settings and sign-in before quitting: still "
        "busy after " +
        std::to_string(waited.count()) + " s");
  }
  return false;
}

}  // namespace kelpa::app
