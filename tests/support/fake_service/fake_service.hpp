#pragma once

// A real HTTP/1.1 stand-in for the Kelpa service on 127.0.0.1, for tests and for a newcomer's
// first run.
//
//   kelpa::fake_service::FakeService service;  // 127.0.0.1, a port the system picks
//   auto tokens = service.issue_tokens();       // a stored sign-in without a browser
//   service.enqueue("GET", "/api/v1/timer",     // the next GET fails, once
//                   Reply::json(500, {{"error", "boom"}}));
//   ... run the code under test against service.origin() ...
//   service.wait_for_requests(2);               // waits, with a time limit, for two requests
//   auto log = service.requests_to("GET", "/api/v1/timer");
//
// Unscripted routes answer as the service would: the OAuth endpoints for real (registration,
// authorize with PKCE S256, single-use codes, rotating refresh tokens, revocation), the timer API
// from a small working day (TimerDay) behind "Authorization: Bearer <valid access token>" (401
// otherwise), "/api/health", "no update" (204) from "/api/v1/timer/update", and small HTML pages
// for "/focus", "/quick", "/auth/google", "/auth/desktop", "/meetings/{id}" and "/tickets/{key}";
// "/quick"'s page adds a to-do to the day by POST "/quick/todo" ({"title"}), without a bearer.
// A scripted reply (enqueued once, or fixed) takes the place of the default answer of its route;
// the bearer check of the timer API comes first.
//
// Every accessor is thread-safe. The destructor releases hung requests and stops the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_service/form.hpp"
#include "support/fake_service/oauth.hpp"
#include "support/fake_service/timer_day.hpp"

namespace kelpa::fake_service {

using namespace std::chrono_literals;

// One scripted answer.
struct Reply {
  int status = 200;
  Pairs headers;  // besides Content-Type and Content-Length
  std::string content_type = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool hang = false;                   // wait until release_hung() or the service stops
  bool close_mid_body = false;         // send the head and half the body, then drop the connection
  bool close_before_answer = false;    // read the request, then drop the connection unanswered
  bool use_default = false;            // after delay/hang, answer what the route answers unscripted

  static Reply json(int status, const nlohmann::json& body);
  static Reply text(int status, std::string body,
                    std::string content_type = "text/plain; charset=utf-8");
  static Reply empty(int status);  // no body, no Content-Type
  static Reply defaults_after(std::chrono::milliseconds delay);
  static Reply hanging();
  // Does what the route does unscripted (a code is spent), then drops the connection unanswered.
  static Reply dropped();
};

struct RecordedRequest {
  std::size_t order = 0;  // 0 for the first request the service received
  std::string method;
  std::string path;       // as sent, without the query
  std::string raw_query;  // as sent, without "?"
  Pairs query;            // decoded, in order
  Pairs headers;          // names as sent; order by name (the server's header map), not by arrival
  std::string body;       // raw bytes

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first match
  std::optional<std::string> query_value(std::string_view name) const;
  Pairs form() const;  // the body decoded as a form
  std::optional<std::string> form_value(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed; discarded on failure
};

struct Options {
  std::uint16_t port = 0;  // 0: the system picks one
  // Demo mode: the authorize page asks with a "Sign in as the demo user" button instead of
  // redirecting at once, the day starts with a timer running and a reminder appears every 15
  // minutes.
  bool demo = false;
  // Requests answered at once; hung and delayed requests hold one each until they answer.
  std::size_t workers = 32;
  // Connections stay open for further requests, as the real service's do; stopping then waits
  // up to two seconds for an idle one, and so does the fake browser, which reads until the
  // service closes. Otherwise each connection carries one request.
  bool keep_alive = false;
};

class FakeService {
 public:
  explicit FakeService(Options options = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // 0 when the port could not be bound; error() then says why.
  std::uint16_t port() const;
  const std::string& error() const;
  std::string origin() const;                    // "http://127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // origin() + path
  void stop();                                   // idempotent; the destructor calls it

  // Scripting, per method and path (without query). A queued reply answers once, in order; the
  // fixed reply answers whenever the queue of its route is empty.
  void enqueue(std::string method, std::string path, Reply reply);
  void set_reply(std::string method, std::string path, Reply reply);
  void clear_replies(std::string_view method, std::string_view path);
  void clear_all_replies();
  void release_hung();             // lets every hung request answer
  std::size_t hung_count() const;  // requests hanging right now

  // The request log, in arrival order (a request is logged when it arrives, before any delay or
  // hang).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  // True once at least `count` requests (to that route) have arrived; false when the time ran out
  // first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = 10s) const;
  bool wait_for_requests_to(std::string_view method, std::string_view path, std::size_t count,
                            std::chrono::milliseconds timeout = 10s) const;
  void clear_log();

  // Sign-in helpers.
  // A valid token pair for a client, registered on the fly when `client_id` is empty or unknown.
  TokenPair issue_tokens(std::int64_t expires_in = 3600, std::string client_id = {});
  void set_token_lifetime(
      std::int64_t expires_in);  // "expires_in" of tokens the token endpoint hands out
  void set_authorize_outcome(AuthorizeOutcome outcome);
  void expire_access_tokens();  // every access token handed out so far
  void revoke_token(std::string_view token);
  bool access_token_valid(std::string_view token) const;
  bool refresh_token_valid(std::string_view token) const;
  std::vector<RegisteredClient> registered_clients() const;
  std::vector<Pairs> revocations() const;  // revoke forms, in order
  std::size_t refresh_count() const;       // refresh_token grants received, scripted or not
  std::size_t max_refreshes_in_flight()
      const;  // most refresh_token grants answered at the same time

  // Timer helpers.
  // Answer this view (as {"timer": view} from GET, inside {"ok", "timer"} from POST and DELETE)
  // instead of the built-in day, until clear_view().
  void set_view(nlohmann::json view);
  void clear_view();
  nlohmann::json current_view() const;
  void add_reminder(Reminder reminder);
  std::vector<std::string> notes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpa::fake_service
