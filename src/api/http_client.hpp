#pragma once
// The process's one HTTP client and the requests, answers and failures it deals in.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kelpa::api {

enum class HttpMethod { get, post, put, patch, delete_ };

std::string_view method_name(HttpMethod method);

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  // Extra header lines, "Name: value" each.
  std::vector<std::string> headers;
  // Sent with `content_type` when given.
  std::optional<std::string> body;
  std::string content_type;
  // Replaces the client's 20 s total limit for this one request.
  std::optional<std::chrono::milliseconds> time_limit;
  // On a connection of its own: the HTTP library sends a request again when a reused connection
  // closes before any answer, and a one-time grant must never reach the service twice.
  bool send_once = false;
};

// What one request may do beyond the service API's policy (8 MiB, http or https, no
// redirects): the updater's downloads.
struct TransferPolicy {
  // None: the client's 8 MiB cap on the body.
  std::optional<std::size_t> max_body_bytes;
  // Only https, for this request and any redirect it follows.
  bool https_only = false;
  // Follows up to 5 redirects (never to another protocol than the request allows).
  bool follow_redirects = false;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // False when the body could not be read whole (time limit, a broken connection, over 8 MiB).
  bool body_complete = true;
  // The client's description of what stopped the body; empty when it is complete.
  std::string body_failure;
};

struct HttpFailure {
  enum class Kind { timed_out, connect, other };
  Kind kind = Kind::other;
  // The client's own description.
  std::string description;
};

// The one HTTP client of the process: HTTP/1.1, proxy from the environment, no automatic
// redirects, a total time limit per request. Safe to use from many threads at once.
class HttpClient {
 public:
  static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{20'000};

  // `time_limit` is the total limit of every request that sets none of its own.
  static std::expected<HttpClient, std::string> create(
      std::string user_agent, std::chrono::milliseconds time_limit = kDefaultTimeLimit);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) const;
  // A stop requested on `give_up` ends the request within about a second, as a failure.
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request,
                                                const TransferPolicy& policy,
                                                std::stop_token give_up = {}) const;

  const std::string& user_agent() const;
  // The total limit of a request that sets none of its own.
  std::chrono::milliseconds time_limit() const;

 private:
  struct Pool;
  explicit HttpClient(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

// "KelpaTimer/{version} (linux)"
std::string service_user_agent(std::string_view version);

}  // namespace kelpa::api
