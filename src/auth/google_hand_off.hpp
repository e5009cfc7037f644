#pragma once
// Google sign-in: done in the system browser, then handed to the web app in the main window.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "auth/loopback_listener.hpp"
#include "runtime/clock.hpp"

namespace kelpa::auth {

struct HandOffLimits {
  runtime::Millis wait{600'000};
  ListenerLimits listener;
};

// Lets the user sign in with Google in the system browser, then opens the web app's
// "/auth/desktop" page with the code and the PKCE verifier in the main window. `next` is an
// in-app path the gate has accepted. Touches neither the stored Session nor the published
// state; failures are one line on standard error.
void google_sign_in_handoff(app::App& app, std::optional<std::string> next,
                            const HandOffLimits& limits = {});

}  // namespace kelpa::auth
