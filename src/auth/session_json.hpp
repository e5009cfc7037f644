#pragma once
// The stored sign-in as JSON, the form it takes in the credential store.

#include <optional>
#include <string>
#include <string_view>

#include "api/session.hpp"

namespace kelpa::auth {

// Compact, keys in declared order: server, clientId, accessToken, refreshToken, accessExpiresAt.
std::string write_session_json(const api::Session& session);

// All five keys required, any order, extra keys ignored, no key twice, accessExpiresAt a plain
// integer in the signed 64-bit range, and a server the base-URL rule accepts.
std::optional<api::Session> read_session_json(std::string_view text);

}  // namespace kelpa::auth
