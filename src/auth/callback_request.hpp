#pragma once
// Judging the requests that reach the loopback listener during a sign-in, and the pages it
// answers with.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/url.hpp"

namespace kelpa::auth {

// The judgement of one request line of the browser sign-in's return.
struct CallbackVerdict {
  enum class Kind { code, refused, ignored };
  Kind kind = Kind::ignored;
  std::string code;

  friend bool operator==(const CallbackVerdict&, const CallbackVerdict&) = default;
};

CallbackVerdict check_callback_request(std::string_view line, std::string_view state,
                                       std::string_view issuer);

// The hand-off's return: its code when "desktop" equals `expected`.
std::optional<std::string> check_desktop_request(std::string_view line, std::string_view expected);

// The first query pair named `key`, form-decoded.
std::optional<std::string> query_value(const util::Url& url, std::string_view key);

// `received` without its trailing slashes equals `expected`, byte for byte.
bool issuer_matches(std::string_view expected, std::string_view received);

// The request line: up to the first line feed, a carriage return before it removed.
std::string request_line(std::string_view head);

// A whole 200 answer carrying the small page.
std::string loopback_html_response(std::string_view title, std::string_view message);

// Exactly these 64 bytes.
inline constexpr std::string_view kNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

inline constexpr std::string_view kSignedInTitle = "You're signed in";
inline constexpr std::string_view kSignedInMessage =
    "Kelpa Timer has your timer now: it's in your menu bar, or the system tray on Linux. "
    "You can close this tab.";
inline constexpr std::string_view kNotSignedInTitle = "Not signed in";
inline constexpr std::string_view kNotSignedInMessage =
    "Kelpa Timer wasn't allowed. You can close this tab.";
inline constexpr std::string_view kHandOffMessage = "Go back to Kelpa.";

}  // namespace kelpa::auth
