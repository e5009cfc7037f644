/*
 * Builds the sentences shown when a request got no HTTP answer, naming the server by its parsed
 * host when there is one.
 */
#include "api/failure_text.hpp"

#include "util/url.hpp"

namespace kelpa::api {

std::string host_for_message(std::string_view server) {
  auto url = util::parse_url(server);
  if (!url || !url->host() || url->host()->empty()) {
    return std::string(server);
  }
  return *url->host();
}

std::string network_failure_text(std::string_view server, const HttpFailure& failure) {
  const std::string host = host_for_message(server);
  // Only a timeout promises another try; connect and other failures both get the connection hint.
  if (failure.kind == HttpFailure::Kind::timed_out) {
    return host + " didn't answer in time. Trying again soon.";
  }
  return "Can't reach " + host + ". Check your connection.";
}

std::string token_endpoint_failure_text(std::string_view server, const HttpFailure& failure) {
  const std::string host = host_for_message(server);
  // Token endpoint failures other than a timeout or connect failure show the HTTP client's own
  // description after the host.
  if (failure.kind == HttpFailure::Kind::timed_out || failure.kind == HttpFailure::Kind::connect) {
    return "Can't reach " + host + ". Check your connection.";
  }
  return "Can't reach " + host + ": " + failure.description;
}

}  // namespace kelpa::api
