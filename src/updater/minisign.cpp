/*
 * Parses minisign public keys and signatures from their text forms and checks a signature with
 * libsodium. Text is split into lines by lines_of, trailing blank lines are dropped, and each
 * base64 line goes through base64_bytes, which also pins its decoded length. Fixed offsets then
 * copy the algorithm tag, key id and key or signature into the structs of minisign.hpp.
 * verify_minisign needs both parsed forms and checks the BLAKE2b hash of the data and then the
 * trusted comment before giving that comment back.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelpa::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init runs once, on the first call, when the static local is set; every later call returns
// that stored result, so a failed start stays failed.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The text's lines without their LF or CRLF ends; a last line may lack its end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only one CR right before the LF is stripped, which makes CRLF text read like LF; a CR
    // anywhere else stays in the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text without a final LF ends with its rest as the last line; with one, the loop stops when
    // the text runs out, so "a\nb\n" gives two lines while "a\n\n" gives "a" and "".
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_bytes(std::string_view text,
                                                                   std::size_t expected_size,
                                                                   std::string_view what) {
  if (!sodium_ready()) return std::unexpected(std::string("the crypto library didn't start"));
  // Every 4 base64 characters give at most 3 bytes, and the extra 3 cover an unpadded tail; a
  // 56-character key line gets a 45-byte buffer for its 42 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored and `end` must reach the end of the text, so trailing junk or inner
  // whitespace is refused rather than cut off.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("the " + std::string(what) + " isn't base64");
  }
  out.resize(length);
  // An expected_size of 0 accepts any length; decode_base64 relies on this.
  if (expected_size != 0 && length != expected_size) {
    return std::unexpected("the " + std::string(what) + " has the wrong length");
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  auto bytes = base64_bytes(text, 0, "text");
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

std::expected<MinisignKey, std::string> parse_public_key_text(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Once trailing blank lines are gone, the key must be exactly the comment line and the key line;
  // the comment's text is never read.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the public key isn't a minisign key"));
  }
  // 42 bytes: a 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte Ed25519 key at
  // offset 10.
  auto bytes = base64_bytes(lines[1], 42, "public key");
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(std::string("the public key isn't an Ed25519 key"));
  }
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
  return key;
}

std::expected<MinisignKey, std::string> parse_configured_public_key(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected(std::string("the configured public key isn't base64"));
  return parse_public_key_text(*text);
}

std::expected<MinisignSignature, std::string> parse_signature_text(std::string_view text) {
  if (text.size() > kMaxSignatureBytes) {
    return std::unexpected(std::string("the signature is too large"));
  }
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The text after kTrusted on the third line is what the global signature on the fourth line
  // covers.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the signature isn't a minisign signature"));
  }
  // 74 bytes: the tag, the 8-byte key id at offset 2 and the 64-byte signature at offset 10.
  auto bytes = base64_bytes(lines[1], 74, "signature");
  if (!bytes) return std::unexpected(bytes.error());
  MinisignSignature sig;
  // Only the prehashed tag passes, so every signature this returns has prehashed set.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    return std::unexpected(
        std::string("the signature is of the legacy kind, which isn't accepted"));
  } else {
    return std::unexpected(std::string("the signature's algorithm is unknown"));
  }
  std::copy_n(bytes->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_bytes(lines[3], 64, "global signature");
  if (!global) return std::unexpected(global.error());
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        const MinisignSignature& signature,
                                                        std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string("the crypto library didn't start"));
  if (key.key_id != signature.key_id) {
    return std::unexpected(std::string("the package was signed with another key"));
  }
  // crypto_generichash_BYTES_MAX is 64, so this is BLAKE2b-512 of the whole data, the message a
  // prehashed signature covers.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.public_key.data()) != 0) {
    return std::unexpected(std::string("the package's signature doesn't verify"));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // changed comment fails here even when the data verified.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0) {
    return std::unexpected(std::string("the signature's trusted comment doesn't verify"));
  }
  return signature.trusted_comment;
}

}  // namespace kelpa::updater
