#include "auth/google_hand_off.hpp"

#include "auth/callback_wait.hpp"
#include "auth/pkce.hpp"
#include "auth/service_pages.hpp"
#include "auth/sign_in_error.hpp"
#include "platform/opener.hpp"
#include "runtime/runtime.hpp"
#include "util/url.hpp"

namespace kelpa::auth {
namespace {

// Ends the hand-off still waiting, if any: each click on the web app's Google sign-in starts
// over, and only the newest browser tab may finish.
CancelReceiver take_over_hand_off(app::Timer& timer, std::uint64_t& generation) {
  auto [sender, receiver] = runtime::make_one_shot<std::monostate>();
  std::optional<app::SignInCancel> older =
      timer.hand_off_cancel.with([&](std::optional<app::SignInCancel>& slot) {
        generation = ++timer.sign_in_generation;
        return std::exchange(slot, app::SignInCancel{generation, std::move(sender)});
      });
  if (older) older->sender.send(std::monostate{});
  return std::move(receiver);
}

// True when this hand-off still owned the slot; it is empty afterwards either way for this one.
bool release_hand_off(app::Timer& timer, std::uint64_t generation) {
  std::optional<app::SignInCancel> own =
      timer.hand_off_cancel.with([generation](std::optional<app::SignInCancel>& slot) {
        std::optional<app::SignInCancel> taken;
        if (slot && slot->generation == generation) taken = std::exchange(slot, std::nullopt);
        return taken;
      });
  return own.has_value();
}

}  // namespace

void google_sign_in_handoff(app::App& app, std::optional<std::string> next,
                            const HandOffLimits& limits) {
  auto report = [&app](const SignInError& error) {
    app.report_failure("Kelpa Timer couldn't sign in with Google: " + sign_in_error_text(error));
  };
  std::uint64_t generation = 0;
  CancelReceiver cancel = take_over_hand_off(app.timer, generation);
  const std::string server = app::read_base_url(app.timer);
  auto listener = LoopbackListener::bind();
  if (!listener) {
    release_hand_off(app.timer, generation);
    return report(SignInError::other(listener.error()));
  }
  auto pkce = pkce_pair();
  if (!pkce) {
    release_hand_off(app.timer, generation);
    return report(SignInError::other(pkce.error()));
  }
  if (auto opened =
          app.opener.open_url(google_sign_in_url(server, pkce->challenge, listener->port()));
      !opened) {
    release_hand_off(app.timer, generation);
    return report(SignInError::other(opened.error()));
  }

  const std::string expected = pkce->challenge;
  const LoopbackServe serve = [&](LoopbackListener& owned, std::stop_token stop) {
    return await_desktop_callback(owned, expected, std::move(stop), limits.listener);
  };
  WaitResult code = wait_for_return(std::move(*listener), serve, app.clock, limits.wait,
                                    std::move(cancel), app.runtime.stop_token());
  // A return that raced a newer hand-off's start belongs to an older browser tab: dropped.
  if (!release_hand_off(app.timer, generation) && code) return;
  if (!code) {
    if (code.error().kind != SignInError::Kind::Cancelled) report(code.error());
    return;
  }

  const std::string hand_off = desktop_hand_off_url(server, *code, pkce->verifier, next);
  auto parsed = util::parse_url(hand_off);
  if (!parsed) {
    app.report_failure("Kelpa Timer couldn't finish signing in with Google: " + parsed.error());
    return;
  }
  // The navigation rule lets exactly this code through, so it is stored before the page opens.
  app.timer.hand_off_code.set(*code);
  app.windows.open_in_main_window(parsed->href());
}

}  // namespace kelpa::auth
