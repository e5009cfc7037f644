/*
 * Converts a Session to and from its stored JSON. Writing puts out the five fields as they are, in
 * a fixed order. Reading parses strictly with a repeat check over the five field names, requires
 * every field with the right type, refuses tokens with control characters and servers outside the
 * accepted origins. It returns none on any failure without saying which.
 */
#include "auth/session_json.hpp"

#include "api/base_url.hpp"
#include "api/json_fields.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"

namespace kelpa::auth {

// Nothing is checked here, so a session holding a token with a line break is written but won't
// read back.
std::string write_session_json(const api::Session& session) {
  nlohmann::ordered_json value;
  value["server"] = session.server;
  value["clientId"] = session.client_id;
  value["accessToken"] = session.access_token;
  value["refreshToken"] = session.refresh_token;
  value["accessExpiresAt"] = session.access_expires_at;
  return util::write_json_ordered(value);
}

std::optional<api::Session> read_session_json(std::string_view text) {
  static constexpr std::string_view kRead[] = {"server", "clientId", "accessToken", "refreshToken",
                                               "accessExpiresAt"};
  // A top level that is valid JSON but not an object, such as an array, also gives none.
  auto parsed = util::parse_json_strict(text, util::RepeatedKeys::of_record(kRead));
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  const nlohmann::ordered_json& value = *parsed;
  api::Session session;
  // A missing key or a non-string value, such as a number for clientId, fails the whole read.
  for (const auto& [key, target] : {std::pair<const char*, std::string*>{"server", &session.server},
                                    {"clientId", &session.client_id},
                                    {"accessToken", &session.access_token},
                                    {"refreshToken", &session.refresh_token}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) {
      return std::nullopt;
    }
    *target = it->get<std::string>();
  }
  // The tokens go into header lines, where a line break would add headers of its own.
  if (util::has_control_character(session.access_token) ||
      util::has_control_character(session.refresh_token)) {
    return std::nullopt;
  }
  auto expires = value.find("accessExpiresAt");
  if (expires == value.end()) {
    return std::nullopt;
  }
  // api::json_int64 decides which JSON numbers count, and a refusal fails the whole read.
  auto expires_at = api::json_int64(*expires);
  if (!expires_at) {
    return std::nullopt;
  }
  session.access_expires_at = *expires_at;
  // A sign-in naming a server this program would never talk to is treated as unreadable.
  if (!api::is_accepted_origin(session.server)) {
    return std::nullopt;
  }
  return session;
}

}  // namespace kelpa::auth
