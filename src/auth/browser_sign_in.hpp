#pragma once
// Signing in through the system browser: registration, the authorize page, the loopback
// return and the code exchange.

#include <cstdint>
#include <expected>
#include <string>

#include "api/http_client.hpp"
#include "api/session.hpp"
#include "app/app.hpp"
#include "auth/callback_wait.hpp"
#include "auth/loopback_listener.hpp"
#include "auth/sign_in_error.hpp"

namespace kelpa::auth {

struct SignInLimits {
  // How long the wait for the browser's return may take.
  runtime::Millis wait{600'000};
  ListenerLimits listener;
};

// The command "sign_in": runs one browser sign-in to its end and publishes how it ended. A
// call while another sign-in is in progress returns at once and changes nothing.
void sign_in(app::App& app, const SignInLimits& limits = {});

// The command "cancel_sign_in": fires the pending sign-in's cancel, when there is one.
void cancel_sign_in(app::App& app);

// Registration, authorize page, loopback wait and code exchange. `generation` marks what this
// sign-in stores in `sign_in_redirect`.
std::expected<api::Session, SignInError> browser_sign_in(app::App& app, const api::HttpClient& http,
                                                         const std::string& base,
                                                         const std::string& client_name,
                                                         CancelReceiver cancel,
                                                         std::uint64_t generation,
                                                         const SignInLimits& limits);

// The registration answer's "client_id".
std::expected<std::string, std::string> read_registered(std::string_view body);

}  // namespace kelpa::auth
