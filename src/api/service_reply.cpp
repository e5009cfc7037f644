#include "api/service_reply.hpp"

namespace kelpa::api {

std::string write_service_reply(const ServiceReply& reply) {
  // The body's own objects are written as they are held: nlohmann::json keeps keys sorted.
  return "{\"status\":" + std::to_string(reply.status) +
         ",\"body\":" + reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

}  // namespace kelpa::api
