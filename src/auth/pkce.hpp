#pragma once
// Random URL-safe tokens, and the PKCE verifier and challenge of a sign-in.

#include <cstddef>
#include <expected>
#include <string>

namespace kelpa::auth {

// `bytes` random bytes, base64url without padding: 16 give 22 characters, 32 give 43.
std::expected<std::string, std::string> random_url_token(std::size_t bytes);

struct PkcePair {
  std::string verifier;
  // base64url(SHA-256(verifier)), the S256 method.
  std::string challenge;
};

std::expected<PkcePair, std::string> pkce_pair();

// The S256 challenge of a verifier.
std::string s256_challenge(std::string_view verifier);

}  // namespace kelpa::auth
