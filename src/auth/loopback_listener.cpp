#include "auth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "auth/callback_request.hpp"
#include "util/posix.hpp"

namespace kelpa::auth {

namespace {

// An eventfd that becomes readable when stop is requested, so that poll() wakes.
class StopWake {
 public:
  explicit StopWake(std::stop_token stop)
      : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callback_(std::move(stop), [this] {
          const std::uint64_t one = 1;
          [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
        }) {}
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  ~StopWake() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::stop_callback<std::function<void()>> callback_;
};

using SteadyClock = std::chrono::steady_clock;

// Connections served at once, reading or draining. Another one pushes out an idle one: any
// local user can open connections that say nothing.
constexpr std::size_t kMaxConnections = 32;
// Accepted in one round before the open connections are read again.
constexpr int kAcceptsPerRound = 256;
// How long an answered connection is drained before it is closed.
constexpr std::chrono::milliseconds kDrainLimit{1600};
// How long the system holds a connection that has sent nothing before handing it over. A
// browser busy between its connect and its request is not taken for an idle client and pushed
// out, and clients that connect and leave at once never reach the accept queue, so they can't
// fill it and drop the browser's connect.
constexpr int kDeferAcceptSeconds = 1;

int poll_timeout(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

// Reads what is there without waiting. False once the peer closed or the read failed.
bool read_available(int fd, std::string& buffer) {
  char chunk[1024];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// The request head is complete once CR LF has arrived or more than 8191 bytes are held.
bool head_complete(const std::string& buffer) {
  return buffer.size() > 8191 || buffer.find("\r\n") != std::string::npos;
}

struct Connection {
  enum class Phase { reading, draining };
  int fd = -1;
  Phase phase = Phase::reading;
  std::string buffer;
  SteadyClock::time_point deadline;
  bool peer_done = false;
};

// Every connection open on one wait, each with its own deadline, so that none waits for
// another. Closed without an answer when the wait ends.
class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections() {
    for (const Connection& c : open_) ::close(c.fd);
  }

  bool full() const { return open_.size() >= kMaxConnections; }
  std::vector<Connection>& all() { return open_; }

  void add(int fd, std::chrono::milliseconds limit) {
    Connection c;
    c.fd = fd;
    c.buffer.reserve(1024);
    c.deadline = SteadyClock::now() + limit;
    open_.push_back(std::move(c));
  }

  // Answered: shut the sending side, then drain briefly what the browser still sends, so that
  // closing does not reset the connection before the page arrived. The page is small and the
  // socket fresh, so it fits in the send buffer; a peer that refuses it gets no more of our time.
  static void answer(Connection& c, std::string_view bytes) {
    util::send_all(c.fd, bytes, MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::draining;
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.deadline = SteadyClock::now() + kDrainLimit;
  }

  void close_finished() {
    std::erase_if(open_, [](const Connection& c) {
      const bool done = c.phase == Connection::Phase::draining &&
                        (c.peer_done || SteadyClock::now() >= c.deadline);
      if (done) ::close(c.fd);
      return done;
    });
  }

  // Closes one connection to make room: the oldest that has sent nothing, else the oldest
  // answered one still draining, else the oldest one still being read.
  void push_out_one() {
    auto pick = [&](auto&& wanted) { return std::find_if(open_.begin(), open_.end(), wanted); };
    auto victim = pick([](const Connection& c) {
      return c.phase == Connection::Phase::reading && c.buffer.empty();
    });
    if (victim == open_.end())
      victim = pick([](const Connection& c) { return c.phase == Connection::Phase::draining; });
    if (victim == open_.end()) victim = open_.begin();
    if (victim == open_.end()) return;
    ::close(victim->fd);
    open_.erase(victim);
  }

  // Takes the connection out of the set; the caller closes it.
  int release(std::size_t index) {
    const int fd = open_[index].fd;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    return fd;
  }

  SteadyClock::time_point next_deadline() const {
    auto next = SteadyClock::time_point::max();
    for (const Connection& c : open_) next = std::min(next, c.deadline);
    return next;
  }

 private:
  std::vector<Connection> open_;
};

// Drains the final connection before the wait returns, unless the wait is stopped meanwhile.
void finish_final(int fd, const StopWake& wake) {
  const auto deadline = SteadyClock::now() + kDrainLimit;
  char sink[1024];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, poll_timeout(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0) break;
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  ::close(fd);
}

// One wait: the listener, the connections open on it and what the last poll found.
class Server {
 public:
  Server(LoopbackListener& listener, const Judge& judge, const StopWake& wake,
         ListenerLimits limits)
      : listener_(listener), judge_(judge), wake_(wake), limits_(limits) {}

  // Polls the stop, the listener (unless accepting is paused) and every connection until one
  // is ready or the next deadline; the system's error when polling failed.
  std::expected<void, int> wait_for_activity() {
    const bool accepting = SteadyClock::now() >= accept_paused_until_;
    fds_.clear();
    fds_.push_back({wake_.fd(), POLLIN, 0});
    fds_.push_back({accepting ? listener_.fd() : -1, POLLIN, 0});
    for (const Connection& c : connections_.all()) fds_.push_back({c.fd, POLLIN, 0});
    auto deadline = connections_.next_deadline();
    if (!accepting) deadline = std::min(deadline, accept_paused_until_);
    const int timeout = deadline == SteadyClock::time_point::max() ? -1 : poll_timeout(deadline);

    ready_ = ::poll(fds_.data(), fds_.size(), timeout);
    if (ready_ < 0 && errno != EINTR) return std::unexpected(errno);
    return {};
  }

  bool woken_by_stop() const { return ready_ > 0 && fds_[0].revents != 0; }
  bool listener_ready() const { return ready_ > 0 && fds_[1].revents != 0; }

  // Reads what the connections the poll found ready have sent; a draining one's is dropped.
  void read_connections() {
    auto& open = connections_.all();
    for (std::size_t i = 0; ready_ > 0 && i < open.size(); ++i) {
      if (fds_[i + 2].revents == 0) continue;
      if (open[i].phase == Connection::Phase::reading) {
        open[i].peer_done = !read_available(open[i].fd, open[i].buffer);
      } else {
        std::string sink;
        open[i].peer_done = !read_available(open[i].fd, sink);
      }
    }
  }

  // Answers every connection whose request head is complete, cut off or given up; the result
  // once the judge gives one.
  std::optional<CallbackCode> judge_ready() {
    auto& open = connections_.all();
    for (std::size_t i = 0; i < open.size(); ++i) {
      Connection& c = open[i];
      if (c.phase != Connection::Phase::reading) continue;
      if (!head_complete(c.buffer) && !c.peer_done && SteadyClock::now() < c.deadline) continue;
      Judgement judgement = judge_(request_line(c.buffer));
      if (judgement.result) {
        const int fd = connections_.release(i);
        util::send_all(fd, judgement.answer, MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        finish_final(fd, wake_);
        return std::move(judgement.result);
      }
      Connections::answer(c, judgement.answer);
    }
    return std::nullopt;
  }

  void close_finished() { connections_.close_finished(); }

  // Takes the connections waiting on the listener, a round's worth; the result when making
  // room for one judged a request, or the system's error when accepting failed.
  std::optional<CallbackCode> accept_connections() {
    for (int round = 0; round < kAcceptsPerRound; ++round) {
      const int connection =
          ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) {
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) break;
        if (util::out_of_descriptors(error)) {
          // Try again shortly instead of spinning on a listener that stays readable.
          accept_paused_until_ = SteadyClock::now() + std::chrono::milliseconds(100);
          break;
        }
        return CallbackCode(std::unexpect, SignInError::other(util::error_text(error)));
      }
      if (connections_.full()) {
        // What the open ones sent decides which goes: the browser's request may be waiting.
        read_all();
        if (auto result = judge_ready()) {
          ::close(connection);
          return result;
        }
        connections_.close_finished();
        if (connections_.full()) connections_.push_out_one();
      }
      connections_.add(connection, limits_.request_limit);
    }
    return std::nullopt;
  }

 private:
  void read_all() {
    for (Connection& c : connections_.all()) {
      if (c.phase == Connection::Phase::reading && !c.peer_done)
        c.peer_done = !read_available(c.fd, c.buffer);
    }
  }

  LoopbackListener& listener_;
  const Judge& judge_;
  const StopWake& wake_;
  ListenerLimits limits_;
  Connections connections_;
  SteadyClock::time_point accept_paused_until_ = SteadyClock::time_point::min();
  std::vector<pollfd> fds_;
  // What the last poll returned: how many are ready, or less than one for none.
  int ready_ = 0;
};

}  // namespace

std::expected<LoopbackListener, std::string> LoopbackListener::bind() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(util::error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &kDeferAcceptSeconds,
                   sizeof kDeferAcceptSeconds) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(util::error_text(error));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(util::error_text(error));
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<CallbackCode> serve_loopback(LoopbackListener& listener, const Judge& judge,
                                           std::stop_token stop, ListenerLimits limits) {
  const StopWake wake(stop);
  if (wake.fd() < 0)
    return CallbackCode(std::unexpect, SignInError::other(util::error_text(errno)));
  Server server(listener, judge, wake, limits);
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    if (auto waited = server.wait_for_activity(); !waited)
      return CallbackCode(std::unexpect, SignInError::other(util::error_text(waited.error())));
    // A request half read when the wait is stopped gets neither a verdict nor a page.
    if (stop.stop_requested() || server.woken_by_stop()) return std::nullopt;
    server.read_connections();
    if (auto result = server.judge_ready()) return result;
    server.close_finished();
    if (!server.listener_ready()) continue;
    if (auto result = server.accept_connections()) return result;
  }
}

std::optional<CallbackCode> await_sign_in_callback(LoopbackListener& listener, std::string state,
                                                   std::string issuer, std::stop_token stop,
                                                   ListenerLimits limits) {
  const Judge judge = [&](std::string_view line) -> Judgement {
    CallbackVerdict verdict = check_callback_request(line, state, issuer);
    switch (verdict.kind) {
      case CallbackVerdict::Kind::code:
        return {loopback_html_response(kSignedInTitle, kSignedInMessage),
                CallbackCode(std::move(verdict.code))};
      case CallbackVerdict::Kind::refused:
        return {loopback_html_response(kNotSignedInTitle, kNotSignedInMessage),
                CallbackCode(std::unexpect, SignInError::not_allowed())};
      case CallbackVerdict::Kind::ignored:
        break;
    }
    return {std::string(kNotFoundResponse), std::nullopt};
  };
  return serve_loopback(listener, judge, std::move(stop), limits);
}

std::optional<CallbackCode> await_desktop_callback(LoopbackListener& listener, std::string expected,
                                                   std::stop_token stop, ListenerLimits limits) {
  const Judge judge = [&](std::string_view line) -> Judgement {
    if (auto code = check_desktop_request(line, expected)) {
      return {loopback_html_response(kSignedInTitle, kHandOffMessage),
              CallbackCode(std::move(*code))};
    }
    return {std::string(kNotFoundResponse), std::nullopt};
  };
  return serve_loopback(listener, judge, std::move(stop), limits);
}

}  // namespace kelpa::auth
