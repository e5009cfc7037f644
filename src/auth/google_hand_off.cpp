#include "auth/google_hand_off.hpp"

#include "auth/callback_wait.hpp"
#include "auth/pkce.hpp"
#include "auth/service_pages.hpp"
#include "auth/sign_in_error.hpp"
#include "platform/opener.hpp"
#include "runtime/runtime.hpp"
#include "util/url.hpp"

namespace kelpa::auth {

void google_sign_in_handoff(app::App& app, std::optional<std::string> next,
                            const HandOffLimits& limits) {
  auto report = [&app](const SignInError& error) {
    app.report_failure("Kelpa Timer couldn't sign in with Google: " + sign_in_error_text(error));
  };
  const std::string server = app::read_base_url(app.timer);
  auto listener = LoopbackListener::bind();
  if (!listener) return report(SignInError::other(listener.error()));
  auto pkce = pkce_pair();
  if (!pkce) return report(SignInError::other(pkce.error()));
  if (auto opened =
          app.opener.open_url(google_sign_in_url(server, pkce->challenge, listener->port()));
      !opened) {
    return report(SignInError::other(opened.error()));
  }

  // Nothing cancels a hand-off: each browser tab can finish the one that opened it, however
  // many were started since. Only quitting ends the wait early.
  const std::string expected = pkce->challenge;
  const LoopbackServe serve = [&](LoopbackListener& owned, std::stop_token stop) {
    return await_desktop_callback(owned, expected, std::move(stop), limits.listener);
  };
  CallbackCode code = wait_for_return(std::move(*listener), serve, app.clock, limits.wait,
                                      std::nullopt, app.runtime.stop_token());
  if (!code) {
    if (code.error().kind != SignInError::Kind::cancelled) report(code.error());
    return;
  }

  const std::string hand_off = desktop_hand_off_url(server, *code, pkce->verifier, next);
  auto parsed = util::parse_url(hand_off);
  if (!parsed) {
    app.report_failure("Kelpa Timer couldn't finish signing in with Google: " + parsed.error());
    return;
  }
  // The navigation rule lets exactly this code through, so it is stored before the page opens.
  // Of several hand-offs that finish, the one stored last is the one expected.
  app.timer.hand_off_code.set(*code);
  app.window_operations.open_in_main_window(parsed->href());
}

}  // namespace kelpa::auth
