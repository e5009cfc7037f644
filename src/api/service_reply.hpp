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
  // Where its request stands in the order this process sent requests to the service (1 for the
  // first); 0 for a reply that no send stamped. Decides which of two replies is the newer.
  std::uint64_t sent = 0;

  // Two replies are equal when the service answered the same, whenever they were sent.
  friend bool operator==(const ServiceReply& a, const ServiceReply& b) {
    return a.status == b.status && a.body == b.body;
  }
};

// {"status":…,"body":…}, compact, in this key order.
std::string write_service_reply(const ServiceReply& reply);

}  // namespace kelpa::api
