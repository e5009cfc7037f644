#pragma once

// A browser as far as a loopback sign-in listener sees one.
//
//   auto visit = kelpa::fake_service::visit_authorize_page(authorize_url, Delivery::Slowly);
//   // visit->location: where the service sent the browser; visit->answer: the listener's raw bytes
//
// It GETs the authorize URL from the (fake) service, takes the 302 Location (on the demo service it
// first presses "Sign in as the demo user") and delivers it to the listener on 127.0.0.1 over a raw
// TCP socket.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace kelpa::fake_service {

enum class Delivery {
  whole,          // the request in one write
  in_pieces,      // the request line in three writes, a short pause between them
  slowly,         // the request in chunks of a few bytes, a short pause after each
  oversized,      // a request line of more than 8191 bytes: padding appended to the query
  favicon_first,  // a request for /favicon.ico on its own connection first, then the request whole
  silent,         // connect and send nothing; wait for whatever the listener answers
};

struct BrowserVisit {
  int authorize_status = 0;    // the authorize page's answer (302 when it redirected)
  std::string location;        // the loopback URL it redirected to
  std::string favicon_answer;  // the listener's raw answer to the favicon request (favicon_first)
  std::string answer;          // the listener's raw answer to the delivered request
};

// One GET as a browser sends it, on its own connection; the answer as it came, Location untouched.
struct BrowserAnswer {
  int status = 0;
  std::string location;  // the Location header's value as sent, empty when there is none
  std::string bytes;     // the whole answer, head and body
};
std::expected<BrowserAnswer, std::string> browser_get(
    std::string_view url, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Follows an authorize (or "/auth/google") URL of the service to its loopback redirect and delivers
// that.
std::expected<BrowserVisit, std::string> visit_authorize_page(
    std::string_view url, Delivery delivery = Delivery::whole,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Delivers a GET of `url` ("http://127.0.0.1:PORT/path?query") to its listener; answers the raw
// bytes read until the listener closed the connection (or the time ran out).
std::expected<std::string, std::string> deliver_to_listener(
    std::string_view url, Delivery delivery = Delivery::whole,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace kelpa::fake_service
