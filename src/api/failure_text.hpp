#pragma once
// The sentences shown when a request to the service got no answer.

#include <string>
#include <string_view>

#include "api/http_client.hpp"

namespace kelpa::api {

// The host of `server` as the URL parser writes it; the whole text when it has none.
std::string host_for_message(std::string_view server);

// A timer-API request that got no answer.
std::string network_failure_text(std::string_view server, const HttpFailure& failure);

// A token-endpoint (or registration) request that got no answer.
std::string token_endpoint_failure_text(std::string_view server, const HttpFailure& failure);

}  // namespace kelpa::api
