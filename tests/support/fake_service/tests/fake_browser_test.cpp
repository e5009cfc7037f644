/*
 * Checks the fake browser against a real loopback socket. Listener stands in for the program's
 * redirect listener: it is registered as the client's redirect URI and records the first line of
 * each request it gets. Each test compares what the listener received with what the fake browser
 * reports, across the delivery modes, a connection that sends nothing, and the demo consent page,
 * whose escaped state must survive the round trip.
 */
#include "support/fake_service/fake_browser.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/fake_service/tests/sign_in_steps.hpp"

namespace kelpa::fake_service {
namespace {

using namespace testing;

// A loopback listener that serves `connections` connections one after another: it reads until CR
// LF, more than 8191 bytes, or a quiet spell, and answers 200 for GET /callback and 404 for
// anything else.
class Listener {
 public:
  // Binding to port 0 lets the system pick a free loopback port, which getsockname then reads
  // back; the thread accepts connections strictly one after another.
  explicit Listener(int connections) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) serve_one();
    });
  }
  // Joining before close keeps the serving thread from using a closed descriptor; the join waits
  // until every expected connection has been served.
  ~Listener() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string callback() const { return "http://127.0.0.1:" + std::to_string(port_) + "/callback"; }
  // What each connection sent, once all were served.
  const std::vector<std::string>& received() {
    // Waits for all expected connections, so call it only after the fake browser has delivered.
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  // Only a request beginning "GET /callback?" gets 200 with the body "ok"; anything else,
  // including the empty request of a silent connection, gets 404.
  static std::string answer_to(std::string_view request) {
    return request.starts_with("GET /callback?")
               ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }

 private:
  void serve_one() {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // A half-second receive timeout makes recv fail after a quiet spell, which ends the read loop
    // for a connection that sends nothing.
    timeval quiet{0, 500'000};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    std::string got;
    char buffer[1024];
    // The size check runs before each recv, so the buffer can reach 8191 + 1024 = 9215 bytes
    // before reading stops.
    while (got.find("\r\n") == std::string::npos && got.size() <= 8191) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string answer = answer_to(got);
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
    // Keeps the request line without its CR LF; when no CR LF arrived, as with an oversized or
    // silent request, the whole buffer is kept.
    received_.push_back(got.substr(0, got.find("\r\n")));
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> received_;
};

std::string register_client(PlainClient& client, const std::string& redirect) {
  const auto answer =
      client.Post("/api/oauth/register", registration_body(redirect), "application/json");
  return answer && answer->status == 201
             ? nlohmann::json::parse(answer->body)["client_id"].get<std::string>()
             : "";
}

TEST(FakeBrowser, DeliversTheRedirectAsABrowserWould) {
  struct Case {
    const char* name;
    Delivery delivery;
    int connections;
  };
  const Case cases[] = {
      {"whole", Delivery::whole, 1},
      {"in pieces", Delivery::in_pieces, 1},
      {"slowly", Delivery::slowly, 1},
      {"oversized", Delivery::oversized, 1},
      {"favicon first", Delivery::favicon_first, 2},
  };
  FakeService service;
  PlainClient client(service.origin());
  // Each case gets its own listener and port, so it registers a new client whose redirect URI
  // matches that port.
  for (const Case& c : cases) {
    Listener listener(c.connections);
    const std::string client_id = register_client(client, listener.callback());
    const std::string url = service.url("/oauth/authorize?") +
                            encode_form(authorize_query(service, client_id, listener.callback(),
                                                        s256_challenge(random_token(32)), "st"));
    const auto visit = visit_authorize_page(url, c.delivery);
    ASSERT_TRUE(visit) << c.name << ": " << visit.error();
    EXPECT_EQ(visit->authorize_status, 302) << c.name;
    ASSERT_TRUE(visit->location.starts_with(listener.callback() + "?code="))
        << c.name << ": " << visit->location;

    const auto& received = listener.received();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(c.connections)) << c.name;
    // Strips scheme, host and port from the redirect, leaving the "/callback?code=..." target that
    // the request line must carry.
    const std::string target = visit->location.substr(std::string("http://127.0.0.1:").size() +
                                                      std::to_string(listener.port()).size());
    // The oversized request line runs past the listener's 8191-byte limit, so only its start is
    // compared, and no answer is checked.
    if (c.delivery == Delivery::oversized) {
      EXPECT_GT(received.back().size(), 8191u) << c.name;
      EXPECT_TRUE(received.back().starts_with("GET " + target + "&pad=xxx")) << c.name;
    } else {
      EXPECT_EQ(received.back(), "GET " + target + " HTTP/1.1") << c.name;
      EXPECT_EQ(visit->answer, Listener::answer_to(received.back())) << c.name;
    }
    if (c.delivery == Delivery::favicon_first) {
      EXPECT_EQ(received.front(), "GET /favicon.ico HTTP/1.1");
      EXPECT_EQ(visit->favicon_answer, Listener::answer_to(received.front()));
    }
  }
}

TEST(FakeBrowser, SilentConnectionGetsWhateverTheListenerSays) {
  Listener listener(1);
  const auto answer =
      deliver_to_listener(listener.callback() + "?code=c&state=s", Delivery::silent);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Listener::answer_to(""));
  // The silent delivery connects but sends nothing, so after the timeout the listener records an
  // empty request and answers 404.
  EXPECT_EQ(listener.received(), std::vector<std::string>{""});
}

TEST(FakeBrowser, PressesTheDemoSignInButton) {
  FakeService service({.port = 0, .demo = true});
  PlainClient client(service.origin());
  Listener listener(1);
  const std::string client_id = register_client(client, listener.callback());
  const std::string query = encode_form(authorize_query(
      service, client_id, listener.callback(), s256_challenge(random_token(32)), "<st&ate>"));
  const auto page = client.Get("/oauth/authorize?" + query);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Sign in as the demo user"), std::string::npos);
  // The state goes into a hidden input HTML-escaped, and its raw form must appear nowhere on the
  // page.
  EXPECT_NE(page->body.find("value=\"&lt;st&amp;ate&gt;\""), std::string::npos);
  EXPECT_EQ(page->body.find("<st&ate>"), std::string::npos);

  const auto visit = visit_authorize_page(service.url("/oauth/authorize?") + query);
  ASSERT_TRUE(visit) << visit.error();
  // Takes the part after the callback and its '?'; the state must come back unchanged after the
  // escaping and the button's resubmission.
  const Pairs returned = decode_form(visit->location.substr(listener.callback().size() + 1));
  EXPECT_TRUE(find_value(returned, "code"));
  EXPECT_EQ(find_value(returned, "state"), "<st&ate>") << visit->location;
}

}  // namespace
}  // namespace kelpa::fake_service
