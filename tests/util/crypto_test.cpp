/*
 * Checks the SHA-256, base64url and random-byte helpers against fixed values. It covers digests of
 * standard test messages, the verifier and challenge of the PKCE example, round trips and refusals
 * of unpadded URL-safe base64, and the length and alphabet of random tokens. Where a helper has
 * both a text and a byte-span overload, both are called and must agree.
 */
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::util {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so 0xab gives "ab" and an empty
// span gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Copies the characters byte for byte, so the span overload of each helper sees the same input as
// its string overload.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crypto, Sha256KnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  // The cases are the empty message, "abc", a 56-byte message and a million 'a's. "abc" pads
  // within one 64-byte block, 56 + 1 + 8 = 65 bytes spills the padding into a second block, and
  // the last case runs over many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, so the million-character case stays
    // readable.
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(hex(sha256(c.text)), c.digest);
    EXPECT_EQ(hex(sha256(std::span<const std::uint8_t>(bytes_of(c.text)))), c.digest);
  }
}

TEST(Crypto, PkceChallengeOfTheRfc7636Example) {
  // The 32 random octets of the example. Encoded without padding they give the 43-character
  // verifier, and the challenge is the base64url of the SHA-256 of the verifier's text.
  const std::vector<std::uint8_t> random = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                            125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                            191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  EXPECT_EQ(base64url_encode(random), verifier);
  EXPECT_EQ(base64url_encode(sha256(verifier)), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Decoding the verifier must give back the same 32 octets.
  EXPECT_EQ(base64url_decode(verifier), random);
}

TEST(Crypto, Base64urlRoundTrips) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  // Every length modulo 3 appears. One leftover byte gives two characters, two give three, and no
  // '=' is ever written. The last three cases reach '-', '_' and both ends of the alphabet.
  const Case cases[] = {
      {{}, ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff}, "-_8"},
      {{0x00, 0x00, 0x00}, "AAAA"},
      {{0xff, 0xff, 0xff}, "____"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    // The same bytes seen as characters must encode just as the byte overload does.
    EXPECT_EQ(base64url_encode(
                  std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size())),
              c.text);
    const auto decoded = base64url_decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Crypto, Base64urlRefusesOtherText) {
  // Each text breaks one rule: padding, standard-alphabet characters, a length of 1 modulo 4,
  // spare bits not zero in the last character, white space, NUL or non-ASCII bytes. For "Zh", 'Z'
  // and 'h' give bits 011001 100001. The first eight make 'f', and the spare 0001 is not zero.
  const std::string cases[] = {
      "Zg==",  // padding
      "Zm8=",
      "-_8+",  // standard alphabet
      "Z/8",
      "a",  // no byte ends here
      "Zm9vY",
      "Zh",  // spare bits not zero
      "Zm9",   " Zg", "Zg\n", "Zm 9v", std::string("Zg\0", 3), "\xC3\xA9",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto decoded = base64url_decode(text);
    ASSERT_FALSE(decoded.has_value());
    // A refusal must also carry a message.
    EXPECT_FALSE(decoded.error().empty());
  }
}

TEST(Crypto, RandomBytesGivesTheCountAskedFor) {
  // Zero must succeed with an empty buffer, and 40 MiB covers a large request.
  for (const std::size_t count : {0u, 1u, 16u, 32u, 4096u, 40u << 20}) {
    SCOPED_TRACE(count);
    const auto bytes = random_bytes(count);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->size(), count);
  }
  const auto a = random_bytes(32);
  const auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  // Two independent 32-byte draws match with negligible probability, so this fails only if the
  // source repeats itself.
  EXPECT_NE(*a, *b);
  // The sign-in's token lengths: 16 bytes give 22 characters, 32 give 43, all from the URL-safe
  // alphabet.
  EXPECT_EQ(base64url_encode(*random_bytes(16)).size(), 22u);
  // Unpadded output has ceil(4n/3) characters: 4 * 32 / 3 is 42.7, rounded up to 43.
  const std::string token = base64url_encode(*a);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
}

}  // namespace
}  // namespace kelpa::util
