#pragma once
// An authorised request's answer as the pages receive it: the status and the JSON body.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kelpa::api {

// What one authorised request got back, for any HTTP status.
struct ServiceReply {
  std::uint16_t status = 0;
  // Null when the answer had no body, was not one JSON text, or could not be read in full.
  // Keys stay in the order the service sent them.
  nlohmann::ordered_json body;

  friend bool operator==(const ServiceReply&, const ServiceReply&) = default;
};

// {"status":…,"body":…}, compact, in this key order.
std::string write_service_reply(const ServiceReply& reply);

}  // namespace kelpa::api
