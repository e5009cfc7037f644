#pragma once
// Reading the token endpoint's answers and turning tokens into a stored sign-in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_error.hpp"
#include "api/session.hpp"

namespace kelpa::api {

// The 2xx answer of the token endpoint.
struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

// The non-2xx answer of the token endpoint.
struct Refusal {
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// What a 2xx answer of the token or registration endpoint that is not JSON at all is shown as.
inline constexpr std::string_view kUnreadableAnswerText =
    "Kelpa sent an answer that Kelpa Timer couldn't read.";

// Strict: all three keys, none twice, "expires_in" a plain integer in the 64-bit range, no
// control character in either token. The error is the reader's description of the fault.
std::expected<Tokens, std::string> read_tokens(std::string_view body);

// None when the body is not an object or has no string "error".
std::optional<Refusal> read_refusal(std::string_view body);

ApiError classify_token_refusal(std::uint16_t status, const std::optional<std::string>& error);

// accessExpiresAt = now + expires_in seconds, saturated to the 64-bit range.
Session session_from_tokens(std::string server, std::string client_id, Tokens tokens,
                            std::int64_t now_unix_ms);

}  // namespace kelpa::api
