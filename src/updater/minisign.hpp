#pragma once
// Minisign signatures (Ed25519): the public key of the configuration, the signature of a
// package, and verification of both the package bytes and the trusted comment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelpa::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The two-line public-key text ("untrusted comment: ...", then the base64 key line).
std::expected<MinisignKey, std::string> parse_public_key_text(std::string_view text);

// The configured form: standard base64 of that two-line text.
std::expected<MinisignKey, std::string> parse_configured_public_key(std::string_view base64);

// A signature is four short lines; anything longer is refused before it is read.
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// The four-line signature text. CRLF line ends are read like LF ones. The legacy form "Ed"
// (the signature over the raw data) is refused: our packages are always signed prehashed.
std::expected<MinisignSignature, std::string> parse_signature_text(std::string_view text);

// Checks the key id, the signature over the data and the global signature over the trusted
// comment. Gives the trusted comment once everything verified.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        const MinisignSignature& signature,
                                                        std::string_view data);

// Standard base64 (with padding) to bytes as text; none for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace kelpa::updater
