#include "auth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "auth/callback_request.hpp"

namespace kelpa::auth {

namespace {

std::string system_text(int error) { return std::strerror(error); }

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

enum class Ready { Yes, TimedOut, Stopped, Failed };

Ready wait_readable(int fd, const StopWake& wake, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::Failed;
    if (n == 0) return Ready::TimedOut;
    if (fds[1].revents != 0) return Ready::Stopped;
    return Ready::Yes;
  }
}

// Reads until CR LF has arrived, more than 8191 bytes are held, the peer closes, a read fails
// or one read waits longer than the limit.
std::string read_head(int fd, const StopWake& wake, std::chrono::milliseconds limit) {
  std::string buffer;
  buffer.reserve(1024);
  char chunk[1024];
  for (;;) {
    if (wait_readable(fd, wake, static_cast<int>(limit.count())) != Ready::Yes) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (buffer.size() < 2) continue;
    if (buffer.find("\r\n") != std::string::npos) break;
    if (buffer.size() > 8191) break;
  }
  return buffer;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Shut the sending side, then read briefly what the browser still sends, so that closing does
// not reset the connection before the page arrived.
void finish_connection(int fd, const StopWake& wake) {
  ::shutdown(fd, SHUT_WR);
  char sink[1024];
  for (int rounds = 0; rounds < 16; ++rounds) {
    if (wait_readable(fd, wake, 100) != Ready::Yes) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
}

}  // namespace

std::expected<LoopbackListener, std::string> LoopbackListener::bind() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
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

std::optional<WaitResult> serve_loopback(LoopbackListener& listener, const Judge& judge,
                                         std::stop_token stop, ListenerLimits limits) {
  const StopWake wake(stop);
  if (wake.fd() < 0) return WaitResult(std::unexpect, SignInError::other(system_text(errno)));
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    switch (wait_readable(listener.fd(), wake, -1)) {
      case Ready::Stopped:
        return std::nullopt;
      case Ready::Failed:
        return WaitResult(std::unexpect, SignInError::other(system_text(errno)));
      default:
        break;
    }
    const int connection = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK)
        continue;
      return WaitResult(std::unexpect, SignInError::other(system_text(errno)));
    }
    // A browser that stops reading must not hold the wait forever.
    const timeval send_limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    const std::string head = read_head(connection, wake, limits.read_limit);
    Judgement judgement = judge(request_line(head));
    write_all(connection, judgement.answer);
    finish_connection(connection, wake);
    if (judgement.result) return std::move(judgement.result);
  }
}

std::optional<WaitResult> await_sign_in_callback(LoopbackListener& listener, std::string state,
                                                 std::string issuer, std::stop_token stop,
                                                 ListenerLimits limits) {
  const Judge judge = [&](std::string_view line) -> Judgement {
    CallbackVerdict verdict = check_callback_request(line, state, issuer);
    switch (verdict.kind) {
      case CallbackVerdict::Kind::Code:
        return {loopback_html_response(signed_in_title, signed_in_message),
                WaitResult(std::move(verdict.code))};
      case CallbackVerdict::Kind::Refused:
        return {loopback_html_response(not_signed_in_title, not_signed_in_message),
                WaitResult(std::unexpect, SignInError::not_allowed())};
      case CallbackVerdict::Kind::Ignored:
        break;
    }
    return {std::string(not_found_response), std::nullopt};
  };
  return serve_loopback(listener, judge, std::move(stop), limits);
}

std::optional<WaitResult> await_desktop_callback(LoopbackListener& listener, std::string expected,
                                                 std::stop_token stop, ListenerLimits limits) {
  const Judge judge = [&](std::string_view line) -> Judgement {
    if (auto code = check_desktop_request(line, expected)) {
      return {loopback_html_response(signed_in_title, hand_off_message),
              WaitResult(std::move(*code))};
    }
    return {std::string(not_found_response), std::nullopt};
  };
  return serve_loopback(listener, judge, std::move(stop), limits);
}

}  // namespace kelpa::auth
