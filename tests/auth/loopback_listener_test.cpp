#include "auth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "auth/callback_request.hpp"
#include "auth/callback_wait.hpp"
#include "loopback_socket.hpp"
#include "runtime/clock.hpp"
#include "support/fake_platform/fake_clock.hpp"
#include "support/fake_service/fake_browser.hpp"

namespace kelpa::auth {
namespace {

using fake_service::Delivery;
using namespace std::chrono_literals;

using testing::connect_to;

// Reads until the listener closes, then closes our side.
std::string read_to_end(int fd) {
  std::string answer;
  char chunk[4096];
  // recv returns 0 on an orderly close and -1 on an error, and either ends the loop. An error
  // therefore looks like a close with whatever arrived before it.
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, n);
  ::close(fd);
  return answer;
}

// Sends `bytes` (nothing when empty) and reads until the listener closes.
std::string exchange(std::uint16_t port, std::string_view bytes) {
  const int fd = connect_to(port);
  // "<refused>" never equals a page or the 404, so a refused connection fails the caller's
  // comparison instead of reading from -1.
  if (fd < 0) return "<refused>";
  // MSG_NOSIGNAL keeps a write to an already-closed listener from raising SIGPIPE. With empty
  // bytes nothing is sent, so the listener sees a client that connects and stays silent.
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return read_to_end(fd);
}

std::string callback_url(std::uint16_t port, std::string_view query) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback?" + std::string(query);
}

// The page that every matching return must get, built once for all tests.
const std::string kSignedInPage = loopback_html_response(kSignedInTitle, kSignedInMessage);

// result is declared before thread, so the thread is destroyed first: its destructor requests a
// stop and joins before the future goes away.
struct Served {
  std::future<std::optional<CallbackCode>> result;
  std::jthread thread;
};

// The listener is captured by reference and must outlive served.thread. The lambda is mutable
// because set_value is not const on the moved-in promise.
Served serve_sign_in(LoopbackListener& listener, ListenerLimits limits = {}) {
  std::promise<std::optional<CallbackCode>> promise;
  Served served{promise.get_future(), {}};
  served.thread = std::jthread([&listener, limits,
                                promise = std::move(promise)](std::stop_token stop) mutable {
    promise.set_value(await_sign_in_callback(listener, "S", "https://kelpa.work", stop, limits));
  });
  return served;
}

TEST(LoopbackListener, BindsToLoopbackWithASystemPort) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener) << listener.error();
  // Port 0 is never kept: the listener reports the port the system assigned.
  EXPECT_NE(listener->port(), 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The socket is bound to the loopback address only, checked from the socket itself and not from
  // what the listener reports.
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST(LoopbackListener, AcceptsTheReturnHoweverItArrives) {
  for (Delivery delivery :
       {Delivery::whole, Delivery::in_pieces, Delivery::slowly, Delivery::oversized}) {
    SCOPED_TRACE(static_cast<int>(delivery));
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener);
    Served served = serve_sign_in(*listener);
    auto answer = fake_service::deliver_to_listener(
        callback_url(listener->port(), "state=S&code=C1"), delivery);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, kSignedInPage);
    EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C1"));
  }
}

TEST(LoopbackListener, RefusalEndsTheWaitAsNotAllowed) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  Served served = serve_sign_in(*listener);
  // The error pair ends the wait as not_allowed even though the request also carries a code.
  EXPECT_EQ(exchange(listener->port(),
                     "GET /callback?state=S&code=C&error=access_denied HTTP/1.1\r\n\r\n"),
            loopback_html_response(kNotSignedInTitle, kNotSignedInMessage));
  EXPECT_EQ(served.result.get(),
            std::optional<CallbackCode>(std::unexpected(SignInError::not_allowed())));
}

TEST(LoopbackListener, StrayRequestsGetTheBare404AndTheWaitGoesOn) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  // A short limit keeps the silent client at the end of strays from holding the test for long
  // before it gets its 404.
  Served served = serve_sign_in(*listener, ListenerLimits{200ms});
  const std::string not_found(kNotFoundResponse);
  const std::string padded =
      "GET /callback?state=S&pad=" + std::string(9000, 'x') + "&code=C HTTP/1.1\r\n\r\n";
  const std::string_view strays[] = {
      "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /callback?state=wrong&code=C HTTP/1.1\r\n\r\n",
      "GET /callback?state=S&error=x&iss=https://evil.example HTTP/1.1\r\n\r\n",
      "POST /callback?state=S&code=C HTTP/1.1\r\n\r\n",
      padded,  // cut after 8191 bytes, before its code
      "",      // a client that says nothing
  };
  for (std::string_view stray : strays) {
    SCOPED_TRACE(std::string(stray.substr(0, 60)));
    EXPECT_EQ(exchange(listener->port(), stray), not_found);
  }
  // None of the strays ended the wait: the future is still not ready.
  EXPECT_EQ(served.result.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(exchange(listener->port(), "GET /callback?state=S&code=C2 HTTP/1.1\r\n\r\n"),
            kSignedInPage);
  EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C2"));
}

// Any local user can connect to the port: connections that idle or trickle must not hold up
// the browser's return.
TEST(LoopbackListener, IdleConnectionsDoNotHoldUpTheReturn) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  // A 120s limit keeps both held connections well within their limit for the whole test, so only
  // the listener's way of serving lets the return through.
  Served served = serve_sign_in(*listener, ListenerLimits{120s});
  const int idle = connect_to(listener->port());
  const int trickling = connect_to(listener->port());
  ASSERT_GE(idle, 0);
  ASSERT_GE(trickling, 0);
  ::send(trickling, "GET /fav", 8, MSG_NOSIGNAL);
  EXPECT_EQ(exchange(listener->port(), "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n"),
            kSignedInPage);
  EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C"));
  listener->close();
  // Both were still within their limit when the wait ended: never answered. The idle one was
  // never even taken (the system holds a connection until it speaks), so it gets no close.
  char byte = 0;
  // With MSG_DONTWAIT, recv gives -1 when nothing is there or 0 on a close. Either way no byte of
  // a page arrived.
  EXPECT_LE(::recv(idle, &byte, 1, MSG_DONTWAIT), 0);
  ::close(idle);
  // This one was taken and read, and closing the listener closes it with no answer at all.
  EXPECT_EQ(read_to_end(trickling), "");
}

// A connection that has sent nothing yet, opened without waiting for the listener to take it.
int silent_connection(std::uint16_t port) {
  // Non-blocking, so connect returns at once even when the listener's queue is full; its result is
  // ignored.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// Far more silent connections than the listener serves at once: the idle ones make room, and
// the browser's return gets through while every one of them is still within its limit.
TEST(LoopbackListener, AFloodOfSilentConnectionsMakesRoomForTheReturn) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  // A 600s limit means none of the 300 silent connections runs out of time during the test. Any
  // room made for the browser must come from the listener's own handling of idle connections.
  Served served = serve_sign_in(*listener, ListenerLimits{600s});
  std::vector<int> silent;
  // 300 silent connections, opened before the browser tries to connect.
  for (int i = 0; i < 300; ++i) silent.push_back(silent_connection(listener->port()));
  std::string answer;
  std::jthread browser([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval give_up{60, 0};  // bounds the connect when the listener takes no one
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &give_up, sizeof give_up);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener->port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return;
    }
    const std::string_view request = "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    answer = read_to_end(fd);
  });
  // The browser thread either got a page or gave up after its 60s timeouts, so join is bounded.
  browser.join();
  EXPECT_EQ(answer, kSignedInPage);
  // Stops the wait if it did not finish, so get() below cannot block forever; the result must then
  // still be "C" for the test to pass.
  if (served.result.wait_for(0s) != std::future_status::ready) served.thread.request_stop();
  EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C"));
  for (int fd : silent) ::close(fd);
}

// On a busy machine the browser may send its request a while after its connect; silent
// connections that came after it must not push it out before it speaks.
TEST(LoopbackListener, ABrowserSlowToSendOutlastsTheSilentOnesBehindIt) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  Served served = serve_sign_in(*listener, ListenerLimits{600s});
  // The browser connects first and stays quiet while 100 silent connections queue up behind it.
  const int browser = connect_to(listener->port());
  ASSERT_GE(browser, 0);
  std::vector<int> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(silent_connection(listener->port()));
  // Answered only once the listener has dealt with every connection that came before it.
  EXPECT_EQ(exchange(listener->port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), kNotFoundResponse);
  const std::string_view request = "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n";
  ::send(browser, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_to_end(browser), kSignedInPage);
  if (served.result.wait_for(0s) != std::future_status::ready) served.thread.request_stop();
  EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C"));
  for (int fd : silent) ::close(fd);
}

TEST(LoopbackListener, ARequestThatTricklesInIsCutOffAtItsLimit) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  // A 300ms limit against bytes that arrive every 20ms or less: only a cut on the request's total
  // time, not on each read, can end it.
  Served served = serve_sign_in(*listener, ListenerLimits{300ms});
  const int fd = connect_to(listener->port());
  ASSERT_GE(fd, 0);
  // One byte at a time, each arriving long before a single read would give up.
  constexpr int kBytes = 4000;
  // At most 4000 bytes are sent, one at a time, stopping as soon as the socket turns readable,
  // which means the listener has answered.
  int sent = 0;
  for (; sent < kBytes; ++sent) {
    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
    pollfd answered{fd, POLLIN, 0};
    if (::poll(&answered, 1, 20) > 0) break;
  }
  // 4000 sends with up to 20ms of polling each would take up to 80s, far beyond the 300ms limit.
  EXPECT_LT(sent, kBytes) << "answered only once the client stopped sending";
  EXPECT_EQ(read_to_end(fd), kNotFoundResponse);
  EXPECT_EQ(exchange(listener->port(), "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n"),
            kSignedInPage);
  EXPECT_EQ(served.result.get(), std::optional<CallbackCode>("C"));
}

TEST(LoopbackListener, AStoppedWaitAnswersNoHalfReadRequest) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  // A 30s limit keeps the half request open, so the stop below ends the wait before its limit
  // would.
  Served served = serve_sign_in(*listener, ListenerLimits{30s});
  const int half = connect_to(listener->port());
  ASSERT_GE(half, 0);
  const std::string_view start = "GET /callback?state=S&code=C";  // no line end yet
  ::send(half, start.data(), start.size(), MSG_NOSIGNAL);
  // Served after the half request was read, since it came later.
  EXPECT_EQ(exchange(listener->port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), kNotFoundResponse);
  // Stopping the wait while the half request is still unfinished.
  served.thread.request_stop();
  // A stopped wait ends with an empty optional, which differs from a cancelled or timed-out error.
  EXPECT_FALSE(served.result.get().has_value());
  EXPECT_EQ(read_to_end(half), "") << "no page for a wait that was given up";
}

TEST(LoopbackListener, HandOffWaitsForItsOwnChallenge) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  std::promise<std::optional<CallbackCode>> promise;
  auto result = promise.get_future();
  std::jthread thread([&](std::stop_token stop) {
    // The desktop wait matches on challenge "X" and takes no state or issuer.
    promise.set_value(await_desktop_callback(*listener, "X", stop));
  });
  // A wrong challenge, and then the right challenge without a code, both get the 404 and the wait
  // goes on.
  EXPECT_EQ(exchange(listener->port(), "GET /desktop?desktop=Y&code=C HTTP/1.1\r\n\r\n"),
            kNotFoundResponse);
  EXPECT_EQ(exchange(listener->port(), "GET /desktop?desktop=X HTTP/1.1\r\n\r\n"),
            kNotFoundResponse);
  EXPECT_EQ(exchange(listener->port(), "GET /desktop?desktop=X&code=C HTTP/1.1\r\n\r\n"),
            loopback_html_response(kSignedInTitle, kHandOffMessage));
  EXPECT_EQ(result.get(), std::optional<CallbackCode>("C"));
}

TEST(CallbackWait, EveryEndClosesThePort) {
  enum class End { returned, cancelled, sender_dropped, timed_out };
  struct Case {
    End end;
    CallbackCode expected;
  };
  const Case cases[] = {
      {End::returned, CallbackCode("C")},
      {End::cancelled, std::unexpected(SignInError::cancelled())},
      {End::sender_dropped, std::unexpected(SignInError::cancelled())},
      {End::timed_out, std::unexpected(SignInError::timed_out())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener);
    const std::uint16_t port = listener->port();
    fake_platform::FakeClock clock;
    // Every case but timed_out holds the clock's waits, so only the driver ends them. In timed_out
    // the 600000ms wait passes at once.
    clock.hold_waits(c.end != End::timed_out);
    // The receiver goes to wait_for_return and the sender stays here, as the cancel channel.
    auto [sender, receiver] = runtime::make_one_shot<std::monostate>();
    const LoopbackServe serve = [](LoopbackListener& owned, std::stop_token stop) {
      return await_sign_in_callback(owned, "S", "https://kelpa.work", stop);
    };
    // The sender stays alive here unless the case drops it, as Timer keeps it.
    std::optional<CancelSender> held(std::move(sender));
    std::jthread driver([&, end = c.end] {
      if (end == End::timed_out) return;
      // Waits until wait_for_return is blocked on the clock, so the driver never acts before the
      // wait has begun.
      ASSERT_TRUE(clock.await_waiting(1));
      if (end == End::returned) exchange(port, "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n");
      if (end == End::cancelled) held->send(std::monostate{});
      // Dropping the sender without sending also ends the wait as cancelled.
      if (end == End::sender_dropped) held.reset();
    });
    // The listener is moved into wait_for_return, which owns it from here.
    EXPECT_EQ(wait_for_return(std::move(*listener), serve, clock, 600'000ms, std::move(receiver)),
              c.expected);
    driver.join();
    if (c.end == End::timed_out) {
      ASSERT_FALSE(clock.waits().empty());
      // The timeout asked the clock for exactly the limit it was given.
      EXPECT_EQ(clock.waits().front(), 600'000ms);
    }
    // Whatever ended the wait, the port must now refuse connections.
    EXPECT_EQ(connect_to(port), -1);
  }
}

}  // namespace
}  // namespace kelpa::auth
