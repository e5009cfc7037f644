#pragma once
// The service's URLs that the sign-in flows open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::auth {

// "{base}/oauth/authorize" with the eight query pairs of the sign-in, in their order.
std::string authorize_url(std::string_view base, std::string_view client_id,
                          std::string_view redirect_uri, std::string_view code_challenge,
                          std::string_view state);

// "{server}/auth/google?desktop=…&port=…", opened in the system browser.
std::string google_sign_in_url(std::string_view server, std::string_view desktop,
                               std::uint16_t port);

// "{server}/auth/desktop?code=…&verifier=…[&next=…]", opened in the main window.
std::string desktop_hand_off_url(std::string_view server, std::string_view code,
                                 std::string_view verifier, const std::optional<std::string>& next);

// The authorize URL's first "redirect_uri" when it is http://127.0.0.1:{port}/callback.
std::optional<std::string> loopback_redirect_uri(std::string_view authorize_url);

}  // namespace kelpa::auth
