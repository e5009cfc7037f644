#pragma once
// The service client: the HTTP client together with the stored sign-in it acts for.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api_error.hpp"
#include "api/http_client.hpp"
#include "api/service_reply.hpp"
#include "api/session.hpp"
#include "runtime/flush_gate.hpp"

namespace kelpa::api {

// Called with the new Session before the in-memory one is replaced, with none before it is
// cleared. Always called with the Session lock held, so the store follows memory in order; it
// must return at once (the credential store is written elsewhere, never under the lock).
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
  // The next place in the order of sends to the service, taken just before each send.
  std::uint64_t take_send_order() const { return ++sends_; }
  std::int64_t now_unix_ms() const { return now_(); }

  // How the token refreshes went: how many have finished and, when the last one failed, why.
  struct Refreshes {
    std::uint64_t finished = 0;
    std::optional<ApiError> last_failure;
  };

  // The held lock over the stored Session. Held across a token refresh, never across a request
  // to the timer API.
  class Locked {
   public:
    std::optional<Session>& session() { return client_->session_; }
    // Persist first, then change memory, as every change of the stored Session must.
    void replace(std::optional<Session> session);
    const Refreshes& refreshes() const { return client_->refreshes_; }
    // Records the outcome of the refresh this hold ran.
    void record_refresh(std::optional<ApiError> failure);
    // A token refresh sent to the service rotates the refresh token there; its answer must be
    // kept, or the next start has to sign in again. Marks one in flight until `deadline` (its
    // request's own limit) or the end of this hold, whichever comes first.
    void mark_refresh_sent(std::chrono::steady_clock::time_point deadline);
    // Leaves the write gate and the lock before it says the refresh is over.
    ~Locked();

   private:
    friend class ServiceClient;
    explicit Locked(ServiceClient& client);
    ServiceClient* client_;
    std::unique_lock<std::mutex> lock_;
    runtime::FlushGate::Pass pass_;
    bool refresh_marked_ = false;
  };
  Locked lock();

  // Token refreshes finished so far; readable before taking the lock, so that a request can
  // tell afterwards whether one finished while it waited.
  std::uint64_t refreshes_finished() const { return refreshes_finished_; }
  // Callers waiting for the Session lock right now.
  std::size_t waiting_for_session() const { return waiting_; }

  // Waits until no token refresh is in flight, at most until the one in flight reaches its
  // deadline. True when none is in flight any more.
  bool finish_refresh_in_flight();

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
  mutable std::atomic<std::uint64_t> sends_{0};
  std::atomic<std::size_t> waiting_{0};
  std::mutex refresh_mutex_;
  std::condition_variable refresh_done_;
  std::optional<std::chrono::steady_clock::time_point> refresh_deadline_;
  std::mutex session_mutex_;
  std::optional<Session> session_;
  Refreshes refreshes_;
  std::atomic<std::uint64_t> refreshes_finished_{0};
};

// The one path to the service's timer API: a valid access token (refreshed when fewer than
// 60 s remain), bearer authorisation, and one refresh and resend after a 401. No request waits
// for another, however many are in flight. A stop requested on `give_up` ends the request
// early, as a failure (a search that a newer one took the place of).
std::expected<ServiceReply, ApiError> authorized_request(
    ServiceClient& client, HttpMethod method, std::string_view path,
    const std::optional<nlohmann::json>& body = std::nullopt, std::stop_token give_up = {});

// The stored server and access token, refreshing first when due. `rejected` is the token the
// service has just answered 401 to. The refresh is single-flight: a caller that waited while
// one ran gets that refresh's outcome, success or failure, instead of running its own.
struct AccessToken {
  std::string server;
  std::string token;
};
std::expected<AccessToken, ApiError> valid_access_token(ServiceClient& client,
                                                        const std::optional<std::string>& rejected);

// One request with bearer authorisation; any failure is ApiError::Other.
std::expected<ServiceReply, ApiError> send_service_request(
    const ServiceClient& client, HttpMethod method, std::string_view server, std::string_view path,
    std::string_view access_token, const std::optional<nlohmann::json>& body,
    std::stop_token give_up = {});

inline std::optional<std::string> signed_in_server(ServiceClient& client) {
  return client.signed_in_server();
}

}  // namespace kelpa::api
