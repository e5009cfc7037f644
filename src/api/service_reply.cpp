#include "api/service_reply.hpp"

namespace kelpa::api {

std::string write_service_reply(const ServiceReply& reply) {
  // The body's own objects are written in the order the service sent them.
  return "{\"status\":" + std::to_string(reply.status) + ",\"body\":" +
         reply.body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "}";
}

}  // namespace kelpa::api
