#pragma once
// The sign-in that requests to the service are made with.

#include <cstdint>
#include <string>

namespace kelpa::api {

// The stored sign-in. Every request of this sign-in goes to `server`, which can differ from
// this run's base URL when KELPA_URL changed between runs.
struct Session {
  std::string server;
  std::string client_id;
  std::string access_token;
  std::string refresh_token;
  // Milliseconds since the Unix epoch (UTC).
  std::int64_t access_expires_at = 0;

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace kelpa::api
