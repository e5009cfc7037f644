#pragma once
// The verdict on every navigation of a web view that shows the service's pages: one pure
// function over the URL and what the window knows at that moment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/url.hpp"

namespace kelpa::rules {

enum class NavigationDecision : std::uint8_t {
  allow = 0,            // the web view loads the URL
  open_externally = 1,  // refused; the URL goes to the system's default handler
  block = 2,            // refused; nothing else happens
  google_hand_off = 3,  // refused; the Google sign-in hand-off starts
};

// Borrowed from the caller for one call.
struct NavigationContext {
  // The service origin: the published "server" at the moment of the navigation.
  std::string_view base{};
  std::span<const std::string> frame_origins{};
  // The path of the page the navigating web view shows now; empty when none is known.
  std::string_view page_path{};
  // That page lies on the service origin; outside pages never unlock the billing rule.
  bool page_in_app = false;
  // The loopback callback of a browser sign-in that waits now.
  std::optional<std::string_view> sign_in_callback{};
  // The code the Google hand-off expects on "/auth/desktop".
  std::optional<std::string_view> hand_off_code{};
};

NavigationDecision classify_navigation(const util::Url& url, const NavigationContext& context);

// The compiled-in offline page, whatever its query and fragment.
bool is_offline_page(const util::Url& url);

// True when the URL's first "code" query value equals `code` byte for byte.
bool code_query_equals(const util::Url& url, std::string_view code);

// An in-app URL at or below "/auth/desktop" (decoded).
bool is_desktop_hand_off_path(const util::Url& url, std::string_view service_origin);

// "/api/integrations/{name}/connect" with a non-empty name and nothing more.
bool is_integration_connect_path(std::string_view decoded_path);

// "/recordings/new" or "/recordings/new/".
bool is_new_recording_path(std::string_view decoded_path);

// The first "next" query value as the path gate accepts it, or none.
std::optional<std::string> next_target_path(const util::Url& url);

// Loopback services: "localhost" and names below it, 127.0.0.0/8, 0.0.0.0/8, ::1, ::, and
// IPv4-mapped 127.x.
bool is_loopback_host(std::string_view host);

}  // namespace kelpa::rules
