#include "support/fake_service/fake_service.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "support/fake_service/pages.hpp"
#include "support/fake_service/pkce.hpp"
#include "support/local_server.hpp"
#include "support/time_scale.hpp"

namespace kelpa::fake_service {

namespace {

using nlohmann::json;

// ASCII case-insensitive equality; strings of different length never match.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Wall-clock milliseconds since the Unix epoch, passed to the timer day as its current time.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The port in host byte order for IPv4 and IPv6 addresses; any other family gives 0.
std::uint16_t port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// The server's end of the connection `request` came on: the socket of this process whose own
// port is the service's and whose peer's is the client's.
int connection_socket(const httplib::Request& request) {
  std::error_code error;
  // Scans every descriptor of this process. Names that are not numbers are skipped, and so are
  // descriptors that are not connected sockets, because getsockname or getpeername fails on them.
  // The client end of the same connection, when it lives in this process too, has the two ports
  // swapped and does not match. An unreadable directory yields no entries and -1.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_storage own{}, peer{};
    socklen_t own_size = sizeof own, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      continue;
    if (port_of(own) == request.local_port && port_of(peer) == request.remote_port) return fd;
  }
  return -1;
}

// Closes the connection before a byte of the answer. The server's own write then fails; it must
// not raise SIGPIPE, which would end the test process, so this worker thread blocks it.
void drop_connection(const httplib::Request& request) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask covers only the calling worker thread and stays in force for its later requests.
  // shutdown ends the connection while leaving the descriptor to the server; when no socket
  // matches, nothing is shut down.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (const int fd = connection_socket(request); fd >= 0) shutdown(fd, SHUT_RDWR);
}

// The bearer-checked paths are "/api/v1/timer" and everything under it except
// "/api/v1/timer/update"; "/api/v1/timers" is not among them.
bool is_timer_api(std::string_view path) {
  return (path == "/api/v1/timer" || path.starts_with("/api/v1/timer/")) &&
         path != "/api/v1/timer/update";
}

// A null body gives an empty reply of the same status, sent without content.
Reply from_api(const ApiAnswer& answer) {
  return answer.body.is_null() ? Reply::empty(answer.status)
                               : Reply::json(answer.status, answer.body);
}

// Every OAuth answer goes out as JSON with caching forbidden, whatever its status.
Reply from_oauth(const OAuthReply& answer) {
  Reply reply = Reply::json(answer.status, answer.body);
  reply.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  return reply;
}

// A 302 with no body; the Location value is passed through as given, with no encoding.
Reply redirect(const std::string& location) {
  Reply reply = Reply::empty(302);
  reply.headers = {{"Location", location}, {"Cache-Control", "no-store"}};
  return reply;
}

Reply html(int status, std::string body) {
  return Reply::text(status, std::move(body), "text/html; charset=utf-8");
}

}  // namespace

// Serializes the body once here; content_type keeps the Reply default.
Reply Reply::json(int status, const nlohmann::json& body) {
  Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

// Clearing the content type, with the body left empty, makes write send no content at all.
Reply Reply::empty(int status) {
  Reply reply;
  reply.status = status;
  reply.content_type.clear();
  return reply;
}

// use_default means the handler still builds the normal answer, only after the delay, which stop
// cuts short.
Reply Reply::defaults_after(std::chrono::milliseconds delay) {
  Reply reply;
  reply.delay = delay;
  reply.use_default = true;
  return reply;
}

// Holds the request in wait until release_hung or stop, then answers with the default reply.
Reply Reply::hanging() {
  Reply reply;
  reply.hang = true;
  reply.use_default = true;
  return reply;
}

// Shuts the connection down without answering; the default reply is built but never sent.
Reply Reply::dropped() {
  Reply reply;
  reply.close_before_answer = true;
  reply.use_default = true;
  return reply;
}

// Names compare case-insensitively, and the first matching header wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
  return find_value(query, name);
}

// Decodes the body again on each call.
Pairs RecordedRequest::form() const { return decode_form(body); }

std::optional<std::string> RecordedRequest::form_value(std::string_view name) const {
  return find_value(form(), name);
}

// Parses without throwing: a body that is not JSON gives a discarded value, which callers check
// with is_discarded.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

struct FakeService::Impl {
  // One script per method and path. Queued replies answer one request each, in order, and fixed
  // answers every request once the queue is empty.
  struct Script {
    std::deque<Reply> queue;
    std::optional<Reply> fixed;
  };

  Options options;
  httplib::Server server;
  std::thread thread;
  std::uint16_t port = 0;
  std::string error;
  std::string origin;
  std::unique_ptr<OAuthServer> oauth;

  // Guards the fields declared after it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  // A hung handler waits for this to change from the value it saw on hanging. So one release frees
  // all handlers hung at that moment, but not those that hang later.
  std::uint64_t release_generation = 0;
  std::size_t hung = 0;
  std::vector<RecordedRequest> log;
  // Not reset by clear_log, so orders keep rising across clears.
  std::size_t next_order = 0;
  // Keyed by exact method and path, with the query excluded.
  std::map<std::pair<std::string, std::string>, Script, std::less<>> scripts;
  std::unique_ptr<TimerDay> day;
  // When set, replaces the day's view in timer answers and in current_view.
  std::optional<json> view_override;

  void handle(const httplib::Request& request, httplib::Response& response);
  RecordedRequest record(const httplib::Request& request);
  std::optional<Reply> take_script(const std::string& method, const std::string& path);
  void wait(const Reply& script);
  bool bearer_valid(const RecordedRequest& request) const;
  Reply default_reply(const RecordedRequest& request);
  Reply timer_reply(const RecordedRequest& request);
  Reply authorize_reply(const RecordedRequest& request);
  Reply page_reply(const RecordedRequest& request);
  static void write(const Reply& reply, httplib::Response& response);
};

FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.options = options;
  // Hung and delayed requests hold a worker each; leave room for the requests that should still get
  // through.
  impl.server.new_task_queue = [workers = options.workers] {
    return new httplib::ThreadPool(workers);
  };
  // One request per connection unless asked: stop() then never waits for an idle keep-alive
  // connection.
  impl.server.set_keep_alive_max_count(options.keep_alive ? 100 : 1);
  impl.server.set_keep_alive_timeout(2);
  const auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, response);
  };
  // The ".*" pattern sends every path of these six methods to handle.
  impl.server.Get(".*", handler);
  impl.server.Post(".*", handler);
  impl.server.Put(".*", handler);
  impl.server.Patch(".*", handler);
  impl.server.Delete(".*", handler);
  impl.server.Options(".*", handler);
  // An exception escaping handle becomes a 500 JSON answer with its message, or "unknown failure"
  // for an exception not derived from std::exception.
  impl.server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr e) {
        std::string what = "unknown failure";
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::exception& failure) {
          what = failure.what();
        } catch (...) {
        }
        response.status = 500;
        response.set_content(json{{"error", "the fake service failed: " + what}}.dump(),
                             "application/json");
      });

  if (options.port == 0) {
    // Port 0 asks for any free port; a result outside 1 to 65535 leaves port at 0, which counts as
    // failure below.
    const int bound = impl.server.bind_to_any_port("127.0.0.1");
    if (bound > 0 && bound <= 65535) impl.port = static_cast<std::uint16_t>(bound);
  } else if (impl.server.bind_to_port("127.0.0.1", options.port)) {
    impl.port = options.port;
  }
  // The origin, OAuth server and day are built even when binding failed, with port 0 in the
  // origin, so every accessor still works on a service that failed to start.
  impl.origin = "http://127.0.0.1:" + std::to_string(impl.port);
  impl.oauth = std::make_unique<OAuthServer>(impl.origin);
  impl.day = std::make_unique<TimerDay>(impl.origin, now_ms(), options.demo);
  impl.day->set_periodic_reminders(options.demo);
  if (impl.port == 0) {
    impl.error = "can't listen on 127.0.0.1" +
                 (options.port ? ":" + std::to_string(options.port) : std::string{});
    return;
  }
  // start_serving runs the server on thread; a failure leaves error set for the test to check.
  if (!testing::start_serving(impl.server, impl.thread)) impl.error = "the server didn't start";
}

FakeService::~FakeService() { stop(); }

// stopping is set under the lock before notifying, so delayed and hung handlers can finish before
// the server is stopped and joined. A second call finds the thread no longer joinable and only
// notifies again.
void FakeService::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
  }
}

std::uint16_t FakeService::port() const { return impl_->port; }
const std::string& FakeService::error() const { return impl_->error; }
std::string FakeService::origin() const { return impl_->origin; }
std::string FakeService::url(std::string_view path) const {
  return impl_->origin + std::string(path);
}

RecordedRequest FakeService::Impl::record(const httplib::Request& request) {
  RecordedRequest entry;
  entry.method = request.method;
  // The target splits at its first '?': "/cb?x=1&y" gives path "/cb" and raw query "x=1&y", which
  // is also decoded into pairs.
  const auto question = request.target.find('?');
  entry.path = request.target.substr(0, question);
  if (question != std::string::npos) entry.raw_query = request.target.substr(question + 1);
  entry.query = decode_form(entry.raw_query);
  for (const auto& [name, value] : request.headers) {
    // The server adds these itself; they were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT")
      continue;
    entry.headers.emplace_back(name, value);
  }
  entry.body = request.body;
  {
    std::lock_guard lock(mutex);
    // The order is taken under the same lock as the append, so orders follow log positions until
    // clear_log.
    entry.order = next_order++;
    log.push_back(entry);
  }
  // Wakes wait_for_requests and wait_for_requests_to.
  changed.notify_all();
  return entry;
}

std::optional<Reply> FakeService::Impl::take_script(const std::string& method,
                                                    const std::string& path) {
  // Queued replies go first. After enqueue of A and B and set_reply of C, requests get A, then B,
  // then C every time. An entry with an empty queue and no fixed reply returns nothing, so the
  // default answers.
  std::lock_guard lock(mutex);
  const auto found = scripts.find(std::pair{method, path});
  if (found == scripts.end()) return std::nullopt;
  Script& script = found->second;
  if (!script.queue.empty()) {
    Reply reply = std::move(script.queue.front());
    script.queue.pop_front();
    return reply;
  }
  return script.fixed;
}

void FakeService::Impl::wait(const Reply& script) {
  std::unique_lock lock(mutex);
  // A delay ends early only on stop; release_hung wakes it, but the predicate keeps it waiting.
  if (script.delay > 0ms) changed.wait_for(lock, script.delay, [&] { return stopping; });
  if (script.hang) {
    // The generation is read under the lock, so a release_hung between here and the wait is not
    // missed.
    const std::uint64_t generation = release_generation;
    ++hung;
    changed.notify_all();
    changed.wait(lock, [&] { return stopping || release_generation != generation; });
    --hung;
  }
}

// The scheme is matched case-insensitively against the seven characters "Bearer ". The header must
// be longer than that, so "Bearer " with no token is refused before the OAuth server is asked.
bool FakeService::Impl::bearer_valid(const RecordedRequest& request) const {
  const auto authorization = request.header("Authorization");
  if (!authorization || authorization->size() <= 7 ||
      !iequals(authorization->substr(0, 7), "Bearer "))
    return false;
  return oauth->access_token_valid(authorization->substr(7));
}

void FakeService::Impl::handle(const httplib::Request& request, httplib::Response& response) {
  // Recording comes first, so refused and dropped requests also appear in the log.
  const RecordedRequest entry = record(request);
  // The token check runs before take_script, so a refused timer call consumes no scripted reply
  // and is never delayed.
  if (is_timer_api(entry.path) && !bearer_valid(entry)) {
    Reply refused = Reply::json(
        401, {{"error", "invalid_token"},
              {"error_description", "The access token is missing, expired or revoked."}});
    refused.headers = {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}};
    write(refused, response);
    return;
  }
  const std::optional<Reply> script = take_script(entry.method, entry.path);
  // The guard is created for refresh grants only and lives until handle returns, so a scripted
  // delay or hang keeps that refresh held the whole time.
  std::optional<OAuthServer::RefreshGuard> refreshing;
  if (entry.method == "POST" && entry.path == "/api/oauth/token" &&
      entry.form_value("grant_type") == "refresh_token") {
    refreshing.emplace(*oauth);
  }
  if (script) wait(*script);
  // A scripted custom reply is written as it is or, with close_before_answer, not at all.
  if (script && !script->use_default) {
    if (script->close_before_answer) {
      drop_connection(request);
      return;
    }
    write(*script, response);
    return;
  }
  // The default is built after the wait, so a delayed default reflects the state at answer time.
  // Only close_mid_body and close_before_answer carry over from the script.
  Reply reply = default_reply(entry);
  if (script) reply.close_mid_body = script->close_mid_body;
  if (script && script->close_before_answer) {
    drop_connection(request);
    return;
  }
  write(reply, response);
}

void FakeService::Impl::write(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.close_mid_body) {
    // Announce the whole length, send half, then fail the write so the server drops the connection.
    auto body =
        std::make_shared<std::string>(reply.body.size() < 2 ? std::string(64, ' ') : reply.body);
    response.set_content_provider(
        body->size(), reply.content_type.empty() ? "application/octet-stream" : reply.content_type,
        [body](std::size_t, std::size_t, httplib::DataSink& sink) {
          sink.write(body->data(), body->size() / 2);
          return false;
        });
    return;
  }
  // Nothing is set when both type and body are empty, so such replies go out without content.
  if (!reply.content_type.empty() || !reply.body.empty())
    response.set_content(reply.body, reply.content_type);
}

Reply FakeService::Impl::default_reply(const RecordedRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (path == "/api/health" && method == "GET") return Reply::json(200, {{"ok", true}});
  if (path == "/api/oauth/register" && method == "POST") {
    const OAuthReply answer =
        oauth->register_client(request.header("Content-Type").value_or(""), request.body);
    // A successful registration is a plain 201 JSON answer without the no-store headers; failures
    // go through from_oauth.
    if (answer.status == 201) return Reply::json(201, answer.body);
    return from_oauth(answer);
  }
  if (path == "/oauth/authorize" && method == "GET") return authorize_reply(request);
  if (path == "/api/oauth/token" && method == "POST") {
    return from_oauth(oauth->token(request.header("Content-Type").value_or(""), request.body));
  }
  if (path == "/api/oauth/revoke" && method == "POST") {
    oauth->revoke(request.form());
    return Reply::empty(200);  // RFC 7009: the same answer whether the token was known or not
  }
  if (path == "/api/v1/timer/update" && method == "GET") return Reply::empty(204);
  if (is_timer_api(path)) return timer_reply(request);
  if (path.starts_with("/api/")) return Reply::json(404, {{"error", "not_found"}});
  if (path == "/quick/todo" && method == "POST") {
    // The quick bar's page adds to the day as the service's own page does, by the web app's
    // session, which this service takes as given.
    const json body = request.json();
    if (!body.is_object()) return Reply::json(400, {{"error", "bad_request"}});
    // The day is shared with the test thread, so it is only touched under the mutex.
    std::lock_guard lock(mutex);
    return from_api(day->add_todo(body));
  }
  // Other GETs fall to the pages; any other method on an unknown path is a plain-text 404.
  if (method == "GET") return page_reply(request);
  return Reply::text(404, "Not Found");
}

Reply FakeService::Impl::timer_reply(const RecordedRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  // An empty body counts as an empty object. A body that fails to parse is a 400, while valid JSON
  // of any shape goes to the day.
  json body = request.body.empty() ? json::object() : request.json();
  if (body.is_discarded()) return Reply::json(400, {{"error", "bad_request"}});
  // The time is read before taking the lock.
  const std::int64_t now = now_ms();
  std::lock_guard lock(mutex);
  if (path == "/api/v1/timer") {
    // An override answers GET, POST and DELETE with itself and leaves the day untouched; other
    // methods on this path fall through to 404.
    if (view_override && (method == "GET" || method == "POST" || method == "DELETE")) {
      return method == "GET" ? Reply::json(200, {{"timer", *view_override}})
                             : Reply::json(200, {{"ok", true}, {"timer", *view_override}});
    }
    if (method == "GET") return Reply::json(200, {{"timer", day->view(now)}});
    if (method == "POST") return from_api(day->start(body, now));
    if (method == "DELETE") return from_api(day->stop(body, now));
  }
  if (path == "/api/v1/timer/today" && method == "PATCH") return from_api(day->change_todo(body));
  if (path == "/api/v1/timer/today" && method == "POST") return from_api(day->add_todo(body));
  if (path == "/api/v1/timer/notes" && method == "POST") return from_api(day->save_note(body));
  if (path == "/api/v1/timer/move" && method == "POST") return from_api(day->move_ticket(body));
  // A missing q searches for the empty string.
  if (path == "/api/v1/timer/search" && method == "GET") {
    return from_api(day->search(request.query_value("q").value_or("")));
  }
  return Reply::json(404, {{"error", "not_found"}});
}

Reply FakeService::Impl::authorize_reply(const RecordedRequest& request) {
  // The flag passed to authorize is false only on the demo service when the query lacks
  // consent=demo.
  const bool ask_first = options.demo && request.query_value("consent") != "demo";
  const AuthorizeResult result = oauth->authorize(request.query, !ask_first);
  // A redirect from authorize wins. Any other non-200 status is shown as an error page, and a
  // plain 200 shows the demo consent page for the same query.
  if (result.location) return redirect(*result.location);
  if (result.status != 200) return html(result.status, stub_page("Can't sign in", result.problem));
  return html(200, demo_consent_page(request.query));
}

Reply FakeService::Impl::page_reply(const RecordedRequest& request) {
  const std::string& path = request.path;
  if (path == "/auth/google") {
    // The service's Google sign-in ends at the desktop's loopback listener with a one-time code.
    const auto desktop = request.query_value("desktop");
    const auto port = request.query_value("port");
    // The port must be 1 to 5 digits with a value from 1 to 65535: "0" and "65536" fail, while
    // "08080" passes and stays "08080" in the redirect.
    if (desktop && port && !port->empty() && port->size() <= 5 &&
        std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::stoi(*port) > 0 && std::stoi(*port) <= 65535) {
      // Each visit gets a new random code; desktop is passed back unchanged, form-encoded.
      return redirect("http://127.0.0.1:" + *port + "/desktop?" +
                      encode_form({{"desktop", *desktop}, {"code", random_token(16)}}));
    }
    return html(200,
                stub_page("Sign in with Google", "The Google sign-in page of the local service."));
  }
  if (path == "/focus")
    return html(200, stub_page("Today", "The web app's Today page of the local service."));
  if (path == "/quick" || path == "/quick/") return html(200, quick_bar_page());
  if (path == "/quick/picked") return html(200, stub_page("Picked", "The kind was picked."));
  if (path == "/quick/typed") return html(200, stub_page("Typed", "The text was told."));
  if (path == "/quick/loaded") return html(200, stub_page("Loaded", "The bar's page is in."));
  if (path == "/auth/desktop")
    return html(200, stub_page("Signed in", "The web app is signed in."));
  // "/meetings/" is 10 characters long, so a page needs something after the slash; the same holds
  // for "/tickets/" at 9.
  if (path.starts_with("/meetings/") && path.size() > 10) {
    return html(200, stub_page("Meeting", "The meeting page of the local service."));
  }
  if (path.starts_with("/tickets/") && path.size() > 9) {
    return html(200, stub_page("Ticket", "The ticket page of the local service."));
  }
  return html(404, stub_page("Not found", "The local service has no such page."));
}

// Appends to the queue for exactly this method and path, creating the entry if needed; a fixed
// reply already set still applies once the queue is used up.
void FakeService::enqueue(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}].queue.push_back(std::move(reply));
}

// Replaces only the fixed reply; queued replies still go first.
void FakeService::set_reply(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}].fixed = std::move(reply);
}

// Removes both queued and fixed replies for that pair; requests already in a handler keep the
// reply they took.
void FakeService::clear_replies(std::string_view method, std::string_view path) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.erase(std::pair{std::string(method), std::string(path)});
}

void FakeService::clear_all_replies() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

// Bumping the generation frees every handler hung at this moment; handlers that hang afterward
// wait for the next call.
void FakeService::release_hung() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->release_generation;
  }
  impl_->changed.notify_all();
}

std::size_t FakeService::hung_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hung;
}

// A copy, so the caller can read it while handlers keep appending.
std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeService::requests_to(std::string_view method,
                                                      std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& entry : impl_->log) {
    if (entry.method == method && entry.path == path) out.push_back(entry);
  }
  return out;
}

std::size_t FakeService::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

// Counts every request since the last clear_log, refused ones included, with the timeout scaled.
// False means the count was not reached in time.
bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, testing::scaled(timeout),
                                 [&] { return impl_->log.size() >= count; });
}

bool FakeService::wait_for_requests_to(std::string_view method, std::string_view path,
                                       std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, testing::scaled(timeout), [&] {
    return static_cast<std::size_t>(
               std::count_if(impl_->log.begin(), impl_->log.end(), [&](const RecordedRequest& r) {
                 return r.method == method && r.path == path;
               })) >= count;
  });
}

// Order numbers continue from where they were.
void FakeService::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// These OAuth calls go straight to the OAuth server, without taking the service's mutex.
TokenPair FakeService::issue_tokens(std::int64_t expires_in, std::string client_id) {
  return impl_->oauth->issue_tokens(expires_in, std::move(client_id));
}
void FakeService::set_token_lifetime(std::int64_t expires_in) {
  impl_->oauth->set_token_lifetime(expires_in);
}
void FakeService::set_authorize_outcome(AuthorizeOutcome outcome) {
  impl_->oauth->set_authorize_outcome(std::move(outcome));
}
void FakeService::expire_access_tokens() { impl_->oauth->expire_access_tokens(); }
void FakeService::revoke_token(std::string_view token) { impl_->oauth->revoke_token(token); }
bool FakeService::access_token_valid(std::string_view token) const {
  return impl_->oauth->access_token_valid(token);
}
bool FakeService::refresh_token_valid(std::string_view token) const {
  return impl_->oauth->refresh_token_valid(token);
}
std::vector<RegisteredClient> FakeService::registered_clients() const {
  return impl_->oauth->clients();
}
std::vector<Pairs> FakeService::revocations() const { return impl_->oauth->revocations(); }
std::size_t FakeService::refresh_count() const { return impl_->oauth->refresh_count(); }
std::size_t FakeService::max_refreshes_in_flight() const {
  return impl_->oauth->max_refreshes_in_flight();
}

// From now on, timer GET, POST and DELETE answer with this view until clear_view.
void FakeService::set_view(nlohmann::json view) {
  std::lock_guard lock(impl_->mutex);
  impl_->view_override = std::move(view);
}

void FakeService::clear_view() {
  std::lock_guard lock(impl_->mutex);
  impl_->view_override.reset();
}

// The override when set, otherwise the day's view at the current wall-clock time.
nlohmann::json FakeService::current_view() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->view_override ? *impl_->view_override : impl_->day->view(now_ms());
}

// Taken under the mutex because handlers use the day concurrently.
void FakeService::add_reminder(Reminder reminder) {
  std::lock_guard lock(impl_->mutex);
  impl_->day->add_reminder(std::move(reminder));
}

std::vector<std::string> FakeService::notes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->day->notes();
}

}  // namespace kelpa::fake_service
