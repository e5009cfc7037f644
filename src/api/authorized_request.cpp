#include <chrono>

#include "api/failure_text.hpp"
#include "api/service_client.hpp"
#include "api/token_request.hpp"
#include "api/tokens.hpp"
#include "util/json.hpp"

namespace kelpa::api {

namespace {

// A refresh is due when fewer than 60,000 ms remain (saturating: a far past expiry is due too).
bool refresh_due(std::int64_t expires_at, std::int64_t now) {
  std::int64_t remaining = 0;
  if (__builtin_sub_overflow(expires_at, now, &remaining)) {
    return expires_at < now;
  }
  return remaining <= 59'999;
}

ApiError refresh_failure(std::string_view server,
                         const std::expected<HttpResponse, HttpFailure>& answer) {
  if (!answer) {
    return ApiError::other(token_endpoint_failure_text(server, answer.error()));
  }
  std::optional<std::string> code;
  if (answer->body_complete) {
    if (auto refusal = read_refusal(answer->body)) {
      code = refusal->error;
    }
  }
  return classify_token_refusal(answer->status, code);
}

// Sends the refresh with the Session lock held; replaces or clears the stored Session.
std::expected<AccessToken, ApiError> refresh_tokens(ServiceClient& client,
                                                    ServiceClient::Locked& held,
                                                    const Session& stored) {
  // A small margin past the request's own limit lets its answer be kept when quitting.
  held.mark_refresh_sent(std::chrono::steady_clock::now() + client.http().time_limit() +
                         std::chrono::milliseconds(500));
  auto answer = post_token_form(client.http(), stored.server,
                                {{"grant_type", "refresh_token"},
                                 {"refresh_token", stored.refresh_token},
                                 {"client_id", stored.client_id},
                                 {"resource", stored.server + "/api/v1/timer"},
                                 {"scope", "time today"}});
  if (answer && answer->status >= 200 && answer->status <= 299) {
    if (!answer->body_complete) {
      return std::unexpected(ApiError::other(answer->body_failure));
    }
    auto tokens = read_tokens(answer->body);
    if (!tokens) {
      return std::unexpected(ApiError::other(tokens.error()));
    }
    Session renewed = session_from_tokens(stored.server, stored.client_id, std::move(*tokens),
                                          client.now_unix_ms());
    AccessToken result{renewed.server, renewed.access_token};
    held.replace(std::move(renewed));
    return result;
  }
  ApiError error = refresh_failure(stored.server, answer);
  if (error.kind != ApiError::Kind::other) {
    held.replace(std::nullopt);
  }
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<AccessToken, ApiError> valid_access_token(
    ServiceClient& client, const std::optional<std::string>& rejected) {
  const std::uint64_t finished_before = client.refreshes_finished();
  ServiceClient::Locked held = client.lock();
  if (!held.session()) {
    return std::unexpected(ApiError::sign_in_ended());
  }
  const Session stored = *held.session();
  const bool was_rejected = rejected && *rejected == stored.access_token;
  if (!was_rejected && !refresh_due(stored.access_expires_at, client.now_unix_ms())) {
    return AccessToken{stored.server, stored.access_token};
  }
  // A refresh finished while this caller waited: its outcome is this caller's too.
  if (held.refreshes().finished != finished_before) {
    if (held.refreshes().last_failure) {
      return std::unexpected(*held.refreshes().last_failure);
    }
    if (!was_rejected) {
      return AccessToken{stored.server, stored.access_token};
    }
  }
  auto outcome = refresh_tokens(client, held, stored);
  held.record_refresh(outcome ? std::nullopt : std::optional<ApiError>(outcome.error()));
  return outcome;
}

std::expected<ServiceReply, ApiError> send_service_request(
    const ServiceClient& client, HttpMethod method, std::string_view server, std::string_view path,
    std::string_view access_token, const std::optional<nlohmann::json>& body,
    std::stop_token give_up) {
  HttpRequest request;
  request.method = method;
  request.url = std::string(server) + std::string(path);
  request.headers.push_back("Authorization: Bearer " + std::string(access_token));
  if (body) {
    request.body = util::write_json_sorted(*body);
    request.content_type = "application/json";
  }
  const std::uint64_t sent = client.take_send_order();
  auto answer = client.http().send(request, TransferPolicy{}, std::move(give_up));
  if (!answer) {
    return std::unexpected(ApiError::other(network_failure_text(server, answer.error())));
  }
  ServiceReply reply{answer->status, nullptr, sent};
  if (answer->body_complete && !answer->body.empty()) {
    if (auto parsed = util::parse_json_ordered(answer->body)) {
      reply.body = std::move(*parsed);
    }
  }
  return reply;
}

std::expected<ServiceReply, ApiError> authorized_request(ServiceClient& client, HttpMethod method,
                                                         std::string_view path,
                                                         const std::optional<nlohmann::json>& body,
                                                         std::stop_token give_up) {
  auto first = valid_access_token(client, std::nullopt);
  if (!first) {
    return std::unexpected(first.error());
  }
  auto reply =
      send_service_request(client, method, first->server, path, first->token, body, give_up);
  if (!reply || reply->status != 401) {
    return reply;
  }
  auto second = valid_access_token(client, first->token);
  if (!second) {
    return std::unexpected(second.error());
  }
  reply = send_service_request(client, method, second->server, path, second->token, body, give_up);
  if (!reply || reply->status != 401) {
    return reply;
  }
  // Rejected twice: end the sign-in. When another task has replaced it meanwhile (a refresh or
  // a new sign-in), the newer one is kept and the next request tries it.
  ServiceClient::Locked held = client.lock();
  if (held.session() && held.session()->access_token != second->token) {
    return std::unexpected(ApiError::other("Kelpa answered 401. Trying again soon."));
  }
  if (held.session()) {
    held.replace(std::nullopt);
  }
  return std::unexpected(ApiError::sign_in_ended());
}

}  // namespace kelpa::api
