#pragma once

// Randomness, SHA-256 and base64url for the sign-in's tokens and PKCE pair.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::util {

// `count` bytes from the operating system's generator; failure is an error, never weak randomness.
std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count);

// The SHA-256 digest of the bytes.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// The SHA-256 digest of the text's bytes.
std::array<std::uint8_t, 32> sha256(std::string_view text);

// Base64url (RFC 4648 section 5) without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Base64url of the text's bytes, without padding.
std::string base64url_encode(std::string_view text);

// The bytes of unpadded base64url text; padding, other characters or non-zero spare bits are
// errors.
std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text);

}  // namespace kelpa::util
