#pragma once
// The socket on 127.0.0.1 that the browser returns to after a sign-in.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/sign_in_error.hpp"

namespace kelpa::auth {

// A TCP listener on 127.0.0.1 with a port the system chose; closed when destroyed.
class LoopbackListener {
 public:
  static std::expected<LoopbackListener, std::string> bind();

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct ListenerLimits {
  // A request head must have arrived this long after its connection was accepted; what
  // arrived by then is judged.
  std::chrono::milliseconds request_limit{5000};
};

// The code the browser's return brought, or why the sign-in ends without one.
using CallbackCode = std::expected<std::string, SignInError>;
// What the wait does with one judged request line: the bytes to answer, and, when the wait is
// over, its result.
struct Judgement {
  std::string answer;
  std::optional<CallbackCode> result;
};
using Judge = std::function<Judgement(std::string_view line)>;

// Serves every connection at once, each within its own limit, until the judge gives a result.
// None when `stop` was requested first: requests still being read then get no answer. Other
// with the system's text when accepting failed.
std::optional<CallbackCode> serve_loopback(LoopbackListener& listener, const Judge& judge,
                                           std::stop_token stop, ListenerLimits limits = {});

// The browser sign-in's wait: GET /callback with the state (and issuer, when given).
std::optional<CallbackCode> await_sign_in_callback(LoopbackListener& listener, std::string state,
                                                   std::string issuer, std::stop_token stop,
                                                   ListenerLimits limits = {});

// The Google hand-off's wait: GET /desktop with the expected "desktop" value.
std::optional<CallbackCode> await_desktop_callback(LoopbackListener& listener, std::string expected,
                                                   std::stop_token stop,
                                                   ListenerLimits limits = {});

}  // namespace kelpa::auth
