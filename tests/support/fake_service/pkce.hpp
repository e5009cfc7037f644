#pragma once
// The fake service's PKCE check and its random tokens.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpa::fake_service {

// Base64url without padding (RFC 4648 section 5).
std::string base64url(std::string_view bytes);

// The S256 code challenge of RFC 7636: base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);

// A verifier is 43 to 128 characters of A-Z a-z 0-9 "-" "." "_" "~".
bool is_valid_verifier(std::string_view verifier);

// Only characters of the base64url alphabet, at least one.
bool is_base64url(std::string_view text);

// `bytes` random bytes from libsodium's generator, base64url encoded.
std::string random_token(std::size_t bytes);

}  // namespace kelpa::fake_service
