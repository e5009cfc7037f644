/*
 * Builds PKCE values: a random base64url verifier, and its S256 challenge, the base64url text of
 * the SHA-256 digest of the verifier's characters.
 */
#include "auth/pkce.hpp"

#include "util/crypto.hpp"

namespace kelpa::auth {

std::expected<std::string, std::string> random_url_token(std::size_t bytes) {
  auto random = util::random_bytes(bytes);
  if (!random) {
    return std::unexpected(random.error());
  }
  return util::base64url_encode(*random);
}

std::string s256_challenge(std::string_view verifier) {
  const auto digest = util::sha256(verifier);
  return util::base64url_encode(std::span<const std::uint8_t>(digest));
}

std::expected<PkcePair, std::string> pkce_pair() {
  // 32 bytes give a 43-character verifier, the shortest length PKCE allows.
  auto verifier = random_url_token(32);
  if (!verifier) {
    return std::unexpected(verifier.error());
  }
  std::string challenge = s256_challenge(*verifier);
  return PkcePair{std::move(*verifier), std::move(challenge)};
}

}  // namespace kelpa::auth
