#pragma once
// The service client: the HTTP client together with the stored sign-in it acts for.

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_error.hpp"
#include "api/http_client.hpp"
#include "api/service_reply.hpp"
#include "api/session.hpp"
#include "runtime/flush_gate.hpp"

namespace kelpa::api {

// Called with the new Session before the in-memory one is replaced, with none before it is
// cleared. Always called with the Session lock held, so the store follows memory in order.
using PersistHook = std::function<void(const std::optional<Session>&)>;

// Milliseconds since the Unix epoch, UTC.
using UnixClock = std::function<std::int64_t()>;

// The one HTTP client, the persist hook and the stored Session under its lock.
class ServiceClient {
 public:
  // Every hold of the Session lock (a refresh, each persist call) passes `writes` when given,
  // so that quitting waits for it.
  ServiceClient(HttpClient http, PersistHook persist, std::optional<Session> stored,
                UnixClock now_unix_ms, runtime::FlushGate* writes = nullptr);

  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  const HttpClient& http() const { return http_; }
  std::int64_t now_unix_ms() const { return now_(); }

  // The held lock over the stored Session. Held across a token refresh, never across a request
  // to the timer API.
  class Locked {
   public:
    std::optional<Session>& session() { return client_->session_; }
    // Persist first, then change memory, as every change of the stored Session must.
    void replace(std::optional<Session> session);

   private:
    friend class ServiceClient;
    explicit Locked(ServiceClient& client)
        : client_(&client), lock_(client.session_mutex_), pass_(runtime::enter(client.writes_)) {}
    ServiceClient* client_;
    std::unique_lock<std::mutex> lock_;
    runtime::FlushGate::Pass pass_;
  };
  Locked lock();

  // A copy of the stored sign-in's server; none when signed out.
  std::optional<std::string> signed_in_server();

  // A new sign-in replaces whatever is stored (its tokens are not revoked).
  void install_session(Session session);

  // Sign-out: clears the stored Session and hands it back.
  std::optional<Session> take_session();

 private:
  HttpClient http_;
  PersistHook persist_;
  UnixClock now_;
  runtime::FlushGate* writes_;
  std::mutex session_mutex_;
  std::optional<Session> session_;
};

// The one path to the service's timer API: a valid access token (refreshed when fewer than
// 60 s remain), bearer authorisation, and one refresh and resend after a 401.
std::expected<ServiceReply, ApiError> authorized_request(
    ServiceClient& client, HttpMethod method, std::string_view path,
    const std::optional<nlohmann::json>& body = std::nullopt);

// The stored server and access token, refreshing first when due. `rejected` is the token the
// service has just answered 401 to.
struct AccessToken {
  std::string server;
  std::string token;
};
std::expected<AccessToken, ApiError> valid_access_token(ServiceClient& client,
                                                        const std::optional<std::string>& rejected);

// One request with bearer authorisation; any failure is ApiError::Other.
std::expected<ServiceReply, ApiError> send_service_request(
    const ServiceClient& client, HttpMethod method, std::string_view server, std::string_view path,
    std::string_view access_token, const std::optional<nlohmann::json>& body);

inline std::optional<std::string> signed_in_server(ServiceClient& client) {
  return client.signed_in_server();
}

}  // namespace kelpa::api
