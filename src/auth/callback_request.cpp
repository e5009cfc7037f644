#include "auth/callback_request.hpp"

#include "util/unicode.hpp"

namespace kelpa::auth {

namespace {

// The request target of a GET line, resolved on the loopback origin; none for anything else.
std::optional<util::Url> get_target(std::string_view line) {
  // Only the first two words count. Anything that is not exactly "GET", or a line with a single
  // word, gives none.
  const auto words = util::split_white_space(line);
  if (words.size() < 2 || words[0] != "GET") {
    return std::nullopt;
  }
  // The origin is put in front of the target so that a relative target such as "/callback?code=x"
  // parses as a full URL.
  auto url = util::parse_url("http://127.0.0.1" + std::string(words[1]));
  if (!url) {
    return std::nullopt;
  }
  return std::move(*url);
}

constexpr std::string_view kPageStyle =
    "body{margin:0;min-height:100vh;display:grid;place-items:center;"
    "font:15px/1.5 -apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;"
    "background:#120e12;color:#f3ebe0}"
    "main{max-width:28rem;padding:2rem;text-align:center}"
    "h1{font-size:20px;margin:0 0 .5rem}"
    "p{margin:0;color:#b8ab9b}"
    "b{color:#e8a33d}";

}  // namespace

std::optional<std::string> query_value(const util::Url& url, std::string_view key) {
  return util::first_query_value(url, key);
}

bool issuer_matches(std::string_view expected, std::string_view received) {
  while (!received.empty() && received.back() == '/') {
    received.remove_suffix(1);
  }
  return received == expected;
}

std::string request_line(std::string_view head) {
  // A lossy decode keeps bad bytes from stopping the read. With no line feed at all, the whole
  // head counts as the line.
  const std::string text = util::decode_utf8_lossy(head);
  std::string_view line(text);
  if (auto feed = line.find('\n'); feed != std::string_view::npos) {
    line = line.substr(0, feed);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
  }
  return std::string(line);
}

CallbackVerdict check_callback_request(std::string_view line, std::string_view state,
                                       std::string_view issuer) {
  const CallbackVerdict ignored{CallbackVerdict::Kind::ignored, {}};
  auto url = get_target(line);
  if (!url || url->path() != "/callback") {
    return ignored;
  }
  // A missing state compares as empty and is ignored, just like a wrong state.
  if (query_value(*url, "state") != std::optional<std::string>(state)) {
    return ignored;
  }
  // "iss" may be left out entirely. When it is present, it must match.
  if (auto iss = query_value(*url, "iss"); iss && !issuer_matches(issuer, *iss)) {
    return ignored;
  }
  // Error is checked before code, so a request that carries both, even with an empty error, is
  // treated as refused.
  if (query_value(*url, "error")) {
    return {CallbackVerdict::Kind::refused, {}};
  }
  // An empty code is ignored, so the wait goes on for a later request.
  if (auto code = query_value(*url, "code"); code && !code->empty()) {
    return {CallbackVerdict::Kind::code, std::move(*code)};
  }
  return ignored;
}

std::optional<std::string> check_desktop_request(std::string_view line, std::string_view expected) {
  auto url = get_target(line);
  if (!url || url->path() != "/desktop") {
    return std::nullopt;
  }
  if (query_value(*url, "desktop") != std::optional<std::string>(expected)) {
    return std::nullopt;
  }
  if (auto code = query_value(*url, "code"); code && !code->empty()) {
    return code;
  }
  return std::nullopt;
}

std::string loopback_html_response(std::string_view title, std::string_view message) {
  std::string body =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  body += title;
  body += "</title><style>";
  body += kPageStyle;
  body += "</style></head><body><main><h1>";
  body += title;
  body += "</h1><p>";
  body += message;
  body += "</p></main></body></html>";
  // Content-Length is the body's size in bytes, and Connection: close tells the browser not to
  // reuse the socket.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
         body;
}

}  // namespace kelpa::auth
