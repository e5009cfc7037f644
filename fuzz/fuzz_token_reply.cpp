// links: kelpa_auth kelpa_api kelpa_util
// The token and registration endpoints' answers. The first 8 bytes are the clock, the rest the
// body. Tokens that read make a sign-in that is stored and read back as it was, whose expiry does
// not come before now; a registered client id reaches the authorize page as it was sent; a
// refusal maps to a sign-in outcome with a sentence whenever the user is told one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/tokens.hpp"
#include "auth/browser_sign_in.hpp"
#include "auth/service_pages.hpp"
#include "auth/session_json.hpp"
#include "require.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace {

constexpr std::string_view kServer = "https://kelpa.work";
constexpr std::string_view kRedirect = "http://127.0.0.1:4711/callback";

using kelpa::fuzz::require;

// The refusal's sentence, whether the reader gives it alone or with more.
[[maybe_unused]] const std::string& text_of(const std::string& error) { return error; }
template <class Error>
const std::string& text_of(const Error& error) {
  return error.text;
}

void check_stored(const kelpa::api::Session& session) {
  auto again = kelpa::auth::read_session_json(kelpa::auth::write_session_json(session));
  require(again && *again == session);
}

void check_tokens(std::string_view body, std::int64_t now) {
  auto tokens = kelpa::api::read_tokens(body);
  if (!tokens) {
    require(!text_of(tokens.error()).empty());
    return;
  }
  require(!kelpa::util::has_control_character(tokens->access_token) &&
          !kelpa::util::has_control_character(tokens->refresh_token));
  const std::int64_t expires_in = tokens->expires_in;
  const auto session =
      kelpa::api::session_from_tokens(std::string(kServer), "client", std::move(*tokens), now);
  if (expires_in >= 0 && now >= 0) require(session.access_expires_at >= now);
  check_stored(session);
}

void check_registration(std::string_view body, std::int64_t now) {
  auto client_id = kelpa::auth::read_registered(body);
  if (!client_id) {
    require(!client_id.error().empty());
    return;
  }
  const std::string url =
      kelpa::auth::authorize_url(kServer, *client_id, kRedirect, "challenge", "state");
  auto parsed = kelpa::util::parse_url(url);
  require(parsed.has_value());
  const auto pairs = kelpa::util::parse_form_urlencoded(parsed->query().value_or(""));
  require(pairs.size() == 8 &&
          pairs[1] == std::pair<std::string, std::string>{"client_id", *client_id});
  require(kelpa::auth::loopback_redirect_uri(url) == kRedirect);
  check_stored({std::string(kServer), *client_id, "access", "refresh", now});
}

void check_refusal(std::string_view body, std::uint16_t status) {
  auto refusal = kelpa::api::read_refusal(body);
  if (!refusal) return;
  require(refusal->error.has_value());
  const auto error = kelpa::api::classify_token_refusal(status, refusal->error);
  require((error.kind == kelpa::api::ApiError::Kind::other) == !error.text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t clock = 0;
  for (int i = 0; i < 8; ++i) clock = clock << 8 | data[i];
  const auto now = static_cast<std::int64_t>(clock);
  const std::string_view body(reinterpret_cast<const char*>(data + 8), size - 8);
  check_tokens(body, now);
  check_registration(body, now);
  check_refusal(body, static_cast<std::uint16_t>(400 + clock % 200));
  return 0;
}
