/*
 * Exercises HttpClient::send against local servers. Each test queues canned replies on a
 * FakeService or runs an httplib server, sends requests, and checks both the answer and what the
 * server logged. The tests cover which headers go out, that redirects and cut-off bodies come back
 * as replies rather than errors, and how connections are reused after a concurrent burst. They
 * also check how failures are sorted into the timed_out, connect and other kinds.
 */
#include "api/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/fake_service/fake_service.hpp"
#include "support/local_server.hpp"

namespace kelpa::api {
namespace {

using fake_service::FakeService;
using fake_service::Reply;
using namespace std::chrono_literals;

// Every test uses this client, whose user agent for version 0.4.0 the send test expects to read
// KelpaTimer/0.4.0 (linux).
HttpClient make_client() {
  auto client = HttpClient::create(service_user_agent("0.4.0"));
  EXPECT_TRUE(client) << client.error();
  return std::move(*client);
}

TEST(HttpClient, SendsMethodBodyAndUserAgent) {
  FakeService service;
  const HttpClient http = make_client();
  struct Case {
    HttpMethod method;
    std::optional<std::string> body;
  };
  // Each method is tried with and without a body, so the presence of Content-Type can be tied to
  // the presence of a body.
  const Case cases[] = {
      {HttpMethod::get, std::nullopt},     {HttpMethod::post, R"({"a":1})"},
      {HttpMethod::post, std::nullopt},    {HttpMethod::patch, R"({"b":2})"},
      {HttpMethod::delete_, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string method(method_name(c.method));
    SCOPED_TRACE(method);
    // Clearing the log per case lets requests_to see only this case's request, so the size check
    // of 1 holds.
    service.clear_log();
    service.enqueue(method, "/echo", Reply::json(201, {{"ok", true}}));
    // Fields in order are method, URL, extra header lines, optional body, content type, and a
    // timeout left empty.
    HttpRequest request{c.method, service.url("/echo"), {"X-Probe: 1"},
                        c.body,   "application/json",   {}};
    auto answer = http.send(request);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"ok":true})");
    EXPECT_TRUE(answer->body_complete);
    auto log = service.requests_to(method, "/echo");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("User-Agent"), "KelpaTimer/0.4.0 (linux)");
    EXPECT_EQ(log[0].header("X-Probe"), "1");
    EXPECT_EQ(log[0].body, c.body.value_or(""));
    if (c.body) {
      EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    }
    // No default headers besides the user agent: no "Accept: */*", no form content type.
    EXPECT_EQ(log[0].header("Accept"), std::nullopt);
    if (!c.body) {
      EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
    }
    // Every logged header must be in the allowed set, so any default header the client starts
    // adding fails the test and names itself.
    for (const auto& [name, value] : log[0].headers) {
      const bool expected = name == "Host" || name == "User-Agent" || name == "X-Probe" ||
                            name == "Content-Type" || name == "Content-Length" ||
                            name.find('_') != std::string::npos;  // the server's own entries
      EXPECT_TRUE(expected) << name << ": " << value;
    }
  }
}

TEST(HttpClient, AHeaderWithALineBreakIsNeverSent) {
  FakeService service;
  const HttpClient http = make_client();
  // CR LF, a lone LF and a trailing CR each make send fail as kind other. The request count of 0
  // afterwards shows that none of the three reached the server.
  for (const char* line :
       {"Authorization: Bearer tok\r\nX-Injected: yes", "X-A: 1\nX-B: 2", "X-A: 1\r"}) {
    HttpRequest request{HttpMethod::get, service.url("/echo"), {line}, {}, {}, {}};
    auto answer = http.send(request);
    ASSERT_FALSE(answer) << line;
    EXPECT_EQ(answer.error().kind, HttpFailure::Kind::other);
  }
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(HttpClient, RedirectsAndEmptyBodiesAreRepliesLikeAnyOther) {
  FakeService service;
  const HttpClient http = make_client();
  Reply redirect = Reply::empty(302);
  redirect.headers = {{"Location", service.url("/focus")}};
  // The 302 comes back as a reply with its status; the client does not follow Location, so /focus
  // is never requested.
  service.enqueue("GET", "/moved", redirect);
  auto moved = http.send({HttpMethod::get, service.url("/moved"), {}, {}, {}, {}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_TRUE(service.requests_to("GET", "/focus").empty());

  // A 204 with no body counts as a complete, empty body.
  service.enqueue("DELETE", "/gone", Reply::empty(204));
  auto gone = http.send({HttpMethod::delete_, service.url("/gone"), {}, {}, {}, {}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 204);
  EXPECT_EQ(gone->body, "");
  EXPECT_TRUE(gone->body_complete);
}

TEST(HttpClient, BodiesThatDoNotArriveWholeKeepTheirStatus) {
  FakeService service;
  const HttpClient http = make_client();
  // One byte over kMaxBodyBytes still returns status 200, with body_complete false instead of a
  // failed send.
  service.enqueue("GET", "/huge",
                  Reply::text(200, std::string(HttpClient::kMaxBodyBytes + 1, 'x')));
  auto huge = http.send({HttpMethod::get, service.url("/huge"), {}, {}, {}, {}});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 200);
  EXPECT_FALSE(huge->body_complete);

  Reply cut = Reply::json(200, {{"long", std::string(4096, 'y')}});
  // close_mid_body drops the connection partway through the 4096-byte value. The answer still
  // succeeds, with body_complete false and a body_failure that says why.
  cut.close_mid_body = true;
  service.enqueue("GET", "/cut", cut);
  auto broken = http.send({HttpMethod::get, service.url("/cut"), {}, {}, {}, {}});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 200);
  EXPECT_FALSE(broken->body_complete);
  EXPECT_FALSE(broken->body_failure.empty());
}

// This process's open connections to `port` on 127.0.0.1 (the client side, not the server's).
std::size_t open_client_connections(int port) {
  // This is the kernel's IPv4 TCP table for the process. Each row holds local and remote addresses
  // as hex IP:port and a hex state, where 01 means established.
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::size_t open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    auto port_of = [](const std::string& address) {
      // The port follows the colon and is hexadecimal, so port 3000 appears as 0BB8.
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    // A row counts only when the remote end is the server port and the local end is not, which
    // leaves out the server's own accepted sockets.
    if (state == "01" && port_of(remote) == port && port_of(local) != port) ++open;
  }
  return open;
}

TEST(HttpClient, ABurstOfRequestsLeavesAFewConnectionsForReuse) {
  // A server that keeps connections alive, as the service does, and answers only once the
  // whole burst is in, so that every request of it needs a connection of its own.
  constexpr int kBurst = 40;
  httplib::Server server;
  // The pool has kBurst + 8 threads so all 40 handlers can block at once; fewer threads would
  // queue requests, and the barrier could then only end by timeout.
  server.new_task_queue = [] { return new httplib::ThreadPool(kBurst + 8); };
  std::mutex mutex;
  std::condition_variable all_in;
  int waiting = 0;
  std::vector<int> client_ports;
  server.Get("/x", [&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    // The client port identifies each connection. Holding every handler until all kBurst requests
    // arrive keeps any connection from being free for reuse mid-burst.
    client_ports.push_back(request.remote_port);
    ++waiting;
    all_in.notify_all();
    // The scaled 30 s bound makes a client that opens fewer connections fail the test rather than
    // hang it.
    all_in.wait_for(lock, testing::scaled(30s), [&] { return waiting >= kBurst; });
    response.set_content("{}", "application/json");
  });
  // A port of zero or less means binding failed.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::jthread serving;
  ASSERT_TRUE(testing::start_serving(server, serving));

  const HttpClient http = make_client();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  {
    // The jthreads join when this block ends, so every burst request has finished before
    // connections are counted.
    std::vector<std::jthread> burst;
    for (int i = 0; i < kBurst; ++i) {
      burst.emplace_back([&] {
        auto answer = http.send({HttpMethod::get, url, {}, {}, {}, {}});
        EXPECT_TRUE(answer && answer->status == 200);
      });
    }
  }
  // After the burst at most 4 idle connections may stay open; the rest must be closed.
  EXPECT_LE(open_client_connections(port), 4u);
  // The next request reuses a connection of the burst.
  ASSERT_TRUE(http.send({HttpMethod::get, url, {}, {}, {}, {}}));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(client_ports.size(), kBurst + 1u);
    // 41 requests but only 40 distinct ports: the last request reused a connection from the burst.
    EXPECT_EQ(std::set<int>(client_ports.begin(), client_ports.end()).size(), kBurst + 0u);
  }
  server.stop();
}

// A TLS server on 127.0.0.1 whose certificate, made for the test, no one trusts.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    server_ = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    server_->Get("/x", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    // serves_ records whether serving started, and the test asserts on it before sending.
    serves_ = testing::start_serving(*server_, serving_);
  }
  // stop() runs first. serving_ is declared last, so it is destroyed, and joined, before server_
  // is freed.
  ~UntrustedTlsServer() { server_->stop(); }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x"; }
  bool serves() const { return serves_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  bool serves_ = false;
  std::jthread serving_;
};

TEST(HttpClient, FailuresSayWhetherTheyTimedOutOrCouldNotConnect) {
  FakeService service;
  const HttpClient http = make_client();
  service.enqueue("GET", "/slow", Reply::hanging());
  // Reply::hanging never answers, so the 300 ms timeout in the last field decides the outcome; the
  // held request is released just after.
  auto slow = http.send({HttpMethod::get, service.url("/slow"), {}, {}, {}, 300ms});
  service.release_hung();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, HttpFailure::Kind::timed_out);

  const std::string closed = service.url("/x");
  // The URL is taken before stop, so its port is known but nothing listens there, which gives kind
  // connect.
  service.stop();
  auto refused = http.send({HttpMethod::get, closed, {}, {}, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::connect);

  // A TLS handshake that fails, or a certificate that doesn't check, is no connection either.
  FakeService plain;
  // Swapping http for https against a plain server makes the TLS handshake fail, and that still
  // counts as connect.
  auto handshake =
      http.send({HttpMethod::get, "https" + plain.url("/x").substr(4), {}, {}, {}, {}});
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error().kind, HttpFailure::Kind::connect) << handshake.error().description;
  UntrustedTlsServer untrusted;
  ASSERT_TRUE(untrusted.serves());
  auto certificate = http.send({HttpMethod::get, untrusted.url(), {}, {}, {}, {}});
  ASSERT_FALSE(certificate);
  EXPECT_EQ(certificate.error().kind, HttpFailure::Kind::connect)
      << certificate.error().description;

  // A scheme the client does not speak is no network failure and comes back as other.
  auto wrong_scheme = http.send({HttpMethod::get, "file:///etc/hostname", {}, {}, {}, {}});
  ASSERT_FALSE(wrong_scheme);
  EXPECT_EQ(wrong_scheme.error().kind, HttpFailure::Kind::other);
}

}  // namespace
}  // namespace kelpa::api
