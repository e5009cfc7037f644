/*
 * Reads the token endpoint's answers and turns them into a stored sign-in. read_tokens checks a
 * success body strictly into Tokens, and session_from_tokens then makes the Session with an
 * absolute expiry. read_refusal reads a refusal body and gives none for anything malformed.
 * classify_token_refusal maps the refusal's "error" code to an ApiError.
 */
#include "api/tokens.hpp"

#include "api/json_fields.hpp"
#include "util/json.hpp"
#include "util/saturating.hpp"
#include "util/unicode.hpp"

namespace kelpa::api {

std::expected<Tokens, std::string> read_tokens(std::string_view body) {
  static constexpr std::string_view kRead[] = {"access_token", "refresh_token", "expires_in"};
  auto parsed = util::parse_json_strict(body, util::RepeatedKeys::of_record(kRead));
  if (!parsed) {
    // A repeated key among the three read ones is named in the error. Any other parse failure
    // becomes the fixed unreadable-answer text.
    return std::unexpected(parsed.error().duplicate_key
                               ? "duplicate field `" + *parsed.error().duplicate_key + "`"
                               : std::string(kUnreadableAnswerText));
  }
  const nlohmann::ordered_json& value = *parsed;
  if (!value.is_object()) {
    return std::unexpected(std::string("the token answer is not a JSON object"));
  }
  Tokens tokens;
  // Both token fields go through the same presence, type and control-character checks, through a
  // pointer to each target. access_token is checked first, so its fault is the one reported when
  // both are bad.
  for (const auto& [key, target] :
       {std::pair<const char*, std::string*>{"access_token", &tokens.access_token},
        {"refresh_token", &tokens.refresh_token}}) {
    auto it = value.find(key);
    if (it == value.end()) {
      return std::unexpected("missing field `" + std::string(key) + "`");
    }
    if (!it->is_string()) {
      return std::unexpected("invalid type for `" + std::string(key) + "`, expected a string");
    }
    *target = it->get<std::string>();
    // A token goes into a header line; a line break in it would add headers of its own.
    if (util::has_control_character(*target)) {
      return std::unexpected("invalid value for `" + std::string(key) +
                             "`, expected a token without control characters");
    }
  }
  auto expires = value.find("expires_in");
  if (expires == value.end()) {
    return std::unexpected(std::string("missing field `expires_in`"));
  }
  auto seconds = json_int64(*expires);
  if (!seconds) {
    return std::unexpected(std::string("invalid type for `expires_in`, expected a 64-bit integer"));
  }
  tokens.expires_in = *seconds;
  return tokens;
}

std::optional<Refusal> read_refusal(std::string_view body) {
  static constexpr std::string_view kRead[] = {"error", "error_description"};
  // Any parse failure, a repeated key included, gives none here rather than an error text.
  auto parsed = util::parse_json_strict(body, util::RepeatedKeys::of_record(kRead));
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  Refusal refusal;
  if (auto it = parsed->find("error"); it != parsed->end() && it->is_string()) {
    refusal.error = it->get<std::string>();
  } else {
    return std::nullopt;
  }
  // An absent or null description leaves it empty. Any other non-string type discards the whole
  // refusal.
  if (auto it = parsed->find("error_description"); it != parsed->end()) {
    if (it->is_string()) {
      refusal.error_description = it->get<std::string>();
    } else if (!it->is_null()) {
      return std::nullopt;
    }
  }
  return refusal;
}

// An empty optional compares unequal to each code, so a refusal with no "error" falls through to
// other. For example, status 400 with "invalid_request" gives "Kelpa answered 400. Trying again
// soon."
ApiError classify_token_refusal(std::uint16_t status, const std::optional<std::string>& error) {
  if (error == "invalid_grant" || error == "invalid_client" || error == "invalid_target") {
    return ApiError::sign_in_ended();
  }
  if (error == "invalid_scope") {
    return ApiError::needs_consent();
  }
  return ApiError::other("Kelpa answered " + std::to_string(status) + ". Trying again soon.");
}

Session session_from_tokens(std::string server, std::string client_id, Tokens tokens,
                            std::int64_t now_unix_ms) {
  // (whole seconds + expires_in) × 1000 + the milliseconds of the current second.
  const std::int64_t seconds = now_unix_ms / 1000;
  const std::int64_t millis = now_unix_ms % 1000;
  // seconds × 1000 + millis is exactly now_unix_ms, since / and % both truncate toward zero, also
  // for negative times. For example, now 1700000000123 and expires_in 3600 give (1700000000 +
  // 3600) × 1000 + 123 = 1700003600123. Only a sum or product outside the 64-bit range is clamped.
  const std::int64_t expires_at = util::saturating_add(
      util::saturating_mul(util::saturating_add(seconds, tokens.expires_in), 1000), millis);
  return Session{std::move(server), std::move(client_id), std::move(tokens.access_token),
                 std::move(tokens.refresh_token), expires_at};
}

}  // namespace kelpa::api
