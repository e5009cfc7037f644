#include "api/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

namespace kelpa::api {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct Sink {
  std::string body;
  std::size_t limit = HttpClient::kMaxBodyBytes;
  bool oversized = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->oversized = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

// curl asks while a transfer runs, at least once a second; non-zero ends it.
int give_up_when_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

HttpFailure::Kind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Kind::timed_out;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    // A TLS handshake that fails or a certificate that doesn't check: no connection either, and
    // the TLS library's own words mean nothing to the user.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpFailure::Kind::connect;
    default:
      return HttpFailure::Kind::other;
  }
}

}  // namespace

// A few idle easy handles are kept, each with its one open connection, so that connections to
// the service are reused; handles beyond those are closed once their request is done, so a
// burst of requests leaves no crowd of sockets behind.
constexpr std::size_t kMaxIdleHandles = 4;

struct HttpClient::Pool {
  std::string user_agent;
  std::chrono::milliseconds time_limit{HttpClient::kDefaultTimeLimit};
  std::mutex mutex;
  std::vector<Easy> idle;

  Easy take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Easy handle = std::move(idle.back());
        idle.pop_back();
        curl_easy_reset(handle.get());
        return handle;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy handle) {
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
  }
};

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "GET";
    case HttpMethod::post:
      return "POST";
    case HttpMethod::put:
      return "PUT";
    case HttpMethod::patch:
      return "PATCH";
    case HttpMethod::delete_:
      return "DELETE";
  }
  return "GET";
}

std::string service_user_agent(std::string_view version) {
  return "KelpaTimer/" + std::string(version) + " (linux)";
}

std::expected<HttpClient, std::string> HttpClient::create(std::string user_agent,
                                                          std::chrono::milliseconds time_limit) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(global)));
  }
  auto pool = std::make_unique<Pool>();
  pool->user_agent = std::move(user_agent);
  pool->time_limit = time_limit;
  Easy probe = pool->take();
  if (!probe) {
    return std::unexpected(std::string("the HTTP library could not start a request"));
  }
  pool->give_back(std::move(probe));
  return HttpClient(std::move(pool));
}

HttpClient::HttpClient(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const std::string& HttpClient::user_agent() const { return pool_->user_agent; }

std::chrono::milliseconds HttpClient::time_limit() const { return pool_->time_limit; }

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) const {
  return send(request, TransferPolicy{});
}

namespace {

// A line break would end the header early and start another one; nothing is sent then.
bool headers_hold_a_line_break(const HttpRequest& request) {
  for (const std::string& line : request.headers) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return true;
  }
  return false;
}

// What one transfer writes into while it runs; the handle's options point at it.
struct Transfer {
  char error[CURL_ERROR_SIZE] = {};
  Sink sink;
  HeaderList headers;
};

// The options every request has: where, which protocols, limits, and where the answer goes.
void set_transfer_options(CURL* curl, const HttpRequest& request, const TransferPolicy& policy,
                          const std::string& user_agent, std::chrono::milliseconds time_limit,
                          Transfer& transfer, std::stop_token& give_up) {
  const char* protocols = policy.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, policy.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
  if (request.send_once) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(request.time_limit.value_or(time_limit).count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.sink);
  if (give_up.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, give_up_when_asked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &give_up);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
}

// The method, the body and the header lines.
void set_method_body_and_headers(CURL* curl, const HttpRequest& request, HeaderList& headers) {
  switch (request.method) {
    case HttpMethod::get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    default:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                       std::string(method_name(request.method)).c_str());
      break;
  }
  if (request.body) {
    if (request.method == HttpMethod::get) {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    // Without this curl waits for "100 Continue" before larger bodies.
    headers.add("Expect:");
  } else if (request.method == HttpMethod::post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  // No default headers besides the user agent: curl's own "Accept: */*" and the form content
  // type it gives every POST are taken out ("Name:" without a value removes a header).
  headers.add("Accept:");
  headers.add(request.body && !request.content_type.empty()
                  ? "Content-Type: " + request.content_type
                  : std::string("Content-Type:"));
  for (const std::string& line : request.headers) {
    headers.add(line);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
}

// The answer, a body that stopped short, or the failure, from how the transfer ended.
std::expected<HttpResponse, HttpFailure> outcome(CURLcode code, long status, Transfer& transfer) {
  const Sink& sink = transfer.sink;
  const std::string description =
      sink.oversized ? "the answer is larger than " + std::to_string(sink.limit >> 20) + " MiB"
      : transfer.error[0] != '\0' ? std::string(transfer.error)
                                  : std::string(curl_easy_strerror(code));
  if (code == CURLE_OK) {
    return HttpResponse{
        static_cast<std::uint16_t>(status), std::move(transfer.sink.body), true, {}};
  }
  if (status > 0) {
    // The head arrived but the body did not come whole.
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(transfer.sink.body), false,
                        description};
  }
  return std::unexpected(HttpFailure{failure_kind(code), description});
}

}  // namespace

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request,
                                                          const TransferPolicy& policy,
                                                          std::stop_token give_up) const {
  Easy handle = pool_->take();
  if (!handle) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::other, "out of memory"});
  }
  if (headers_hold_a_line_break(request)) {
    pool_->give_back(std::move(handle));
    return std::unexpected(
        HttpFailure{HttpFailure::Kind::other, "a request header holds a line break"});
  }
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.sink.limit = policy.max_body_bytes.value_or(kMaxBodyBytes);
  set_transfer_options(curl, request, policy, pool_->user_agent, pool_->time_limit, transfer,
                       give_up);
  set_method_body_and_headers(curl, request, transfer.headers);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle's options point at this frame; clear them before the handle is reused.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  pool_->give_back(std::move(handle));
  return outcome(code, status, transfer);
}

}  // namespace kelpa::api
