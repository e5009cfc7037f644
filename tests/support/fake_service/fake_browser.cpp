#include "support/fake_service/fake_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support/time_scale.hpp"

namespace kelpa::fake_service {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The host only fills the Host header, because connections always go to the loopback address; port
// stays 80 when the URL names none.
struct Target {
  std::string host;
  int port = 80;
  std::string path_and_query;
};

std::expected<Target, std::string> split_url(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return std::unexpected("not an http URL: " + std::string(url));
  url.remove_prefix(scheme.size());
  const auto slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  Target target;
  target.path_and_query = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // The last colon separates the port; with none, substr(0, npos) keeps the whole authority as the
  // host.
  const auto colon = authority.rfind(':');
  target.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos) {
    const std::string port(authority.substr(colon + 1));
    // An empty or non-numeric port, or one of more than five digits, is refused, which also keeps
    // std::stoi within int range.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
      return std::unexpected("bad port in " + std::string(url));
    }
    target.port = std::stoi(port);
  }
  return target;
}

// Sole owner of a descriptor, which it closes on destruction. Copying is deleted so no two objects
// close the same descriptor, and a negative descriptor from a failed socket() is never closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<std::unique_ptr<Socket>, std::string> connect_loopback(int port) {
  auto socket = std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket->fd() < 0) return std::unexpected(errno_text("socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(errno_text("connect"));
  }
  return socket;
}

// Loops until every byte is written, since send may write only part. EINTR retries; any other
// error or a zero return gives false. MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of SIGPIPE.
bool send_all(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the peer sends until it closes, a read fails, or the deadline passes.
std::string read_until_closed(const Socket& socket, Clock::time_point deadline) {
  std::string answer;
  char buffer[4096];
  while (true) {
    // The remaining time is recomputed on each pass, so the deadline bounds the whole read rather
    // than each poll. A poll timeout, a poll error other than EINTR, end of stream or a failed
    // recv all end the read with what has come so far.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waiting{socket.fd(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

// The target comes as its own argument so send_request can pass the padded one for oversized
// delivery; the Host header always carries the port.
std::string request_text(const Target& target, std::string_view path_and_query) {
  return "GET " + std::string(path_and_query) + " HTTP/1.1\r\nHost: " + target.host + ":" +
         std::to_string(target.port) +
         "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) FakeBrowser/1.0\r\n"
         "Accept: text/html,application/xhtml+xml\r\nAccept-Language: en\r\nConnection: "
         "keep-alive\r\n\r\n";
}

std::expected<std::string, std::string> send_request(const Target& target, Delivery delivery,
                                                     Clock::time_point deadline) {
  auto socket = connect_loopback(target.port);
  if (!socket) return std::unexpected(socket.error());
  const Socket& s = **socket;
  std::string path = target.path_and_query;
  // Adds "pad=" and 9000 bytes of 'x' as a further query parameter, joined with '?' or '&'
  // depending on whether a query exists, so the request line passes 8191 bytes.
  if (delivery == Delivery::oversized)
    path += (path.find('?') == std::string::npos ? "?" : "&") + ("pad=" + std::string(9000, 'x'));
  const std::string request = request_text(target, path);
  bool sent = true;
  switch (delivery) {
    // Nothing is written; the read below still waits for the listener to answer or close, or for
    // the deadline.
    case Delivery::silent:
      break;
    case Delivery::in_pieces: {
      // Cuts at thirds of the request line only. With a 30-byte line, a = 10 and b = 20, so the
      // pieces are bytes [0,10), [10,20) and the rest of the line with all headers. Once a piece
      // fails, the && skips the remaining sends, but the pauses still run.
      const std::size_t line_end = request.find("\r\n");
      const std::size_t a = line_end / 3, b = 2 * line_end / 3;
      for (const auto& piece :
           {request.substr(0, a), request.substr(a, b - a), request.substr(b)}) {
        sent = sent && send_all(s, piece);
        std::this_thread::sleep_for(30ms);
      }
      break;
    }
    case Delivery::slowly:
      // Chunks of 24 bytes with 10 ms after each; the loop stops after the first failed send.
      for (std::size_t at = 0; sent && at < request.size(); at += 24) {
        sent = send_all(s, std::string_view(request).substr(at, 24));
        std::this_thread::sleep_for(10ms);
      }
      break;
    default:
      sent = send_all(s, request);
  }
  // A listener that answers early and closes may cut the send short; what it answered still counts.
  std::string answer = read_until_closed(s, deadline);
  if (!sent && answer.empty()) return std::unexpected(errno_text("send"));
  return answer;
}

struct Delivered {
  std::string favicon_answer, answer;
};

// One deadline, computed once, covers both connections. With favicon_first the favicon request
// goes whole on its own connection to the same port, and a failure there ends the call. The real
// request then goes whole as well.
std::expected<Delivered, std::string> deliver(std::string_view url, Delivery delivery,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + testing::scaled(timeout);
  auto target = split_url(url);
  if (!target) return std::unexpected(target.error());
  Delivered delivered;
  if (delivery == Delivery::favicon_first) {
    Target favicon = *target;
    favicon.path_and_query = "/favicon.ico";
    auto answer = send_request(favicon, Delivery::whole, deadline);
    if (!answer) return std::unexpected(answer.error());
    delivered.favicon_answer = std::move(*answer);
    delivery = Delivery::whole;
  }
  auto answer = send_request(*target, delivery, deadline);
  if (!answer) return std::unexpected(answer.error());
  delivered.answer = std::move(*answer);
  return delivered;
}

}  // namespace

// Always a whole delivery. The head is everything before the first blank line, or all bytes when
// there is none. It must start with "HTTP/1." and hold at least 12 characters so the code at
// offsets 9 to 11 exists: "HTTP/1.1 302 Found" gives 302.
std::expected<BrowserAnswer, std::string> browser_get(std::string_view url,
                                                      std::chrono::milliseconds timeout) {
  auto target = split_url(url);
  if (!target) return std::unexpected(target.error());
  auto raw = send_request(*target, Delivery::whole, Clock::now() + testing::scaled(timeout));
  if (!raw) return std::unexpected(raw.error());
  BrowserAnswer answer;
  answer.bytes = std::move(*raw);
  const auto head_end = answer.bytes.find("\r\n\r\n");
  const std::string_view head = std::string_view(answer.bytes).substr(0, head_end);
  if (!head.starts_with("HTTP/1.") || head.size() < 12) {
    return std::unexpected("not an HTTP answer from " + std::string(url) + ": " +
                           answer.bytes.substr(0, 200));
  }
  answer.status = std::stoi(std::string(head.substr(9, 3)));
  // at points at the CRLF before each header line, so the status line is skipped. Names are
  // lowercased so any spelling of Location matches, and a line without a colon gets an empty name.
  // The value loses leading spaces only, an all-space value becomes empty, and a later Location
  // replaces an earlier one.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string_view line =
        head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
    const auto colon = line.find(':');
    std::string name(line.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (name == "location") {
      const auto value = line.substr(colon + 1);
      answer.location =
          std::string(value.substr(std::min(value.find_first_not_of(' '), value.size())));
    }
    at = next;
  }
  return answer;
}

// Up to two GETs: when the first answer is a 200 page carrying the demo consent button, the URL is
// fetched again with "&consent=demo" appended. The final answer must be a 302 with a Location, or
// the error quotes up to 300 bytes of it. Each GET and the delivery get the full timeout
// separately.
std::expected<BrowserVisit, std::string> visit_authorize_page(std::string_view url,
                                                              Delivery delivery,
                                                              std::chrono::milliseconds timeout) {
  auto page = browser_get(url, timeout);
  // The demo service asks first: press its one button, which sends the same request with
  // consent=demo.
  if (page && page->status == 200 &&
      page->bytes.find("name=\"consent\" value=\"demo\"") != std::string::npos) {
    page = browser_get(std::string(url) + "&consent=demo", timeout);
  }
  if (!page) return std::unexpected(page.error());
  if (page->status != 302 || page->location.empty()) {
    return std::unexpected("the service answered " + std::to_string(page->status) +
                           " without a redirect: " + page->bytes.substr(0, 300));
  }
  BrowserVisit visit;
  visit.authorize_status = page->status;
  visit.location = page->location;
  auto delivered = deliver(visit.location, delivery, timeout);
  if (!delivered) return std::unexpected(delivered.error());
  visit.favicon_answer = std::move(delivered->favicon_answer);
  visit.answer = std::move(delivered->answer);
  return visit;
}

// Delivers without the authorize step; with favicon_first the favicon answer is dropped and only
// the main answer is returned.
std::expected<std::string, std::string> deliver_to_listener(std::string_view url, Delivery delivery,
                                                            std::chrono::milliseconds timeout) {
  auto delivered = deliver(url, delivery, timeout);
  if (!delivered) return std::unexpected(delivered.error());
  return std::move(delivered->answer);
}

}  // namespace kelpa::fake_service
