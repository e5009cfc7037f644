/*
 * Builds the PKCE pieces the fake service checks: unpadded base64url, the S256 challenge of a
 * verifier, format checks for verifiers and for base64url text, and random tokens. Both
 * random_token and s256_challenge end in base64url, so 32 random bytes or a 32-byte SHA-256 digest
 * come out as 43 characters, the shortest length is_valid_verifier accepts.
 */
#include "support/fake_service/pkce.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace kelpa::fake_service {

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Reserves the unpadded length, ceil(4n/3); for 32 bytes that is (128 + 2) / 3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Each full group of three bytes becomes a 24-bit value, cut into four 6-bit indices into the
  // alphabet.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  const std::size_t rest = bytes.size() - i;
  // A tail of one byte gives two characters and a tail of two gives three, with no '=' padding; 32
  // bytes leave a tail of 2, so 10 * 4 + 3 = 43 characters.
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63]};
  } else if (rest == 2) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]};
  }
  return out;
}

std::string s256_challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool is_valid_verifier(std::string_view verifier) {
  if (verifier.size() < 43 || verifier.size() > 128) return false;
  for (const char c : verifier) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

bool is_base64url(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (sodium_init() < 0) std::abort();  // a fake that hands out guessable tokens would hide faults
  randombytes_buf(raw.data(), raw.size());
  return base64url(raw);
}

}  // namespace kelpa::fake_service
