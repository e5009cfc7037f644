/*
 * Tests minisign key and signature parsing, signature verification and the release-document size
 * limits. Signatures made with update_packages::TestKey, and one made by an external minisign
 * program, are parsed by parse_signature_text and checked against a parsed key by verify_minisign,
 * which must return the trusted comment. Each damaged variant must fail with an error holding a
 * given fragment. The helpers replace_line and line_of edit texts by zero-based line index, where
 * the cases treat index 1 as the base64 signature line, 2 as the trusted comment and 3 as the
 * global signature.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_folder.hpp"
#include "support/update_packages/update_packages.hpp"
#include "updater/release.hpp"

namespace kelpa::updater {
namespace {

using update_packages::TestKey;

// Rebuilds the text with line `index` swapped for `line`. Every output line ends in '\n', so a
// missing final newline is added, and an index past the last line changes nothing. For example,
// "a\nb" with index 1 and "c" gives "a\nc\n".
std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::istringstream in(text);
  std::string out, current;
  for (int i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

// Returns the zero-based line without its newline, or an empty string when the text has fewer
// lines.
std::string line_of(const std::string& text, int index) {
  std::istringstream in(text);
  std::string current;
  for (int i = 0; std::getline(in, current); ++i)
    if (i == index) return current;
  return {};
}

// Verifies `signature_text` over `data` with `key`; the trusted comment or the error.
std::expected<std::string, std::string> check(const TestKey& key, const std::string& signature_text,
                                              const std::string& data) {
  // Key failures get a "key: " prefix so they can't be mistaken for signature errors, which pass
  // through unchanged.
  auto parsed_key = parse_configured_public_key(key.configured_public_key());
  if (!parsed_key) return std::unexpected("key: " + parsed_key.error());
  auto signature = parse_signature_text(signature_text);
  if (!signature) return std::unexpected(signature.error());
  return verify_minisign(*parsed_key, *signature, data);
}

TEST(Minisign, AcceptsOnlyWhatTheKeySignedWhole) {
  const TestKey key;
  const TestKey other;
  const std::string data = "package bytes\x01\x02";
  const std::string comment = "product:kelpa-timer\ttarget:linux\tarch:x86_64\tversion:0.5.0";
  const std::string good = key.sign(data, comment);
  struct Case {
    const char* name;
    std::function<std::string()> signature;
    std::string data;
    const char* error;  // nullptr: verifies
  };
  std::string crlf;
  // The same signature with every "\n" turned into "\r\n". It must still verify, so the parser has
  // to accept CRLF line ends.
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string flipped_data = data;
  // Flips the low bit of byte 3, which turns the 'k' of "package" into 'j'.
  flipped_data[3] ^= 1;
  // The signature-line base64 case drops the line's first character and appends '!'. The "three
  // lines" case cuts `good` just after the newline that precedes its last line, which drops the
  // global signature and assumes `good` ends in '\n'.
  const Case cases[] = {
      {"good", [&] { return good; }, data, nullptr},
      {"CRLF line ends", [&] { return crlf; }, data, nullptr},
      {"another key's id", [&] { return other.sign(data, comment); }, data, "another key"},
      {"a flipped byte of the data", [&] { return good; }, flipped_data, "doesn't verify"},
      {"a changed trusted comment",
       [&] { return replace_line(good, 2, "trusted comment: " + comment + "X"); }, data,
       "trusted comment doesn't verify"},
      {"the legacy kind", [&] { return key.sign(data, comment, "Ed"); }, data, "legacy"},
      {"bad base64 in the signature line",
       [&] { return replace_line(good, 1, line_of(good, 1).substr(1) + "!"); }, data, "base64"},
      {"bad base64 in the global signature", [&] { return replace_line(good, 3, "####"); }, data,
       "base64"},
      {"three lines", [&] { return good.substr(0, good.rfind('\n', good.size() - 2) + 1); }, data,
       "isn't a minisign signature"},
      {"another algorithm",
       [&] {
         // Decodes, changes the second byte and re-encodes, so the line is still valid base64 and
         // only its decoded bytes differ. The expected error names the algorithm.
         auto raw = *decode_base64(line_of(good, 1));
         raw[1] = 'X';
         return replace_line(good, 1, update_packages::base64(raw));
       },
       data, "algorithm"},
  };
  // Every case uses the same key. A passing case must return exactly the trusted comment that was
  // signed.
  for (const auto& c : cases) {
    auto outcome = check(key, c.signature(), c.data);
    if (c.error == nullptr) {
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
      EXPECT_EQ(*outcome, comment) << c.name;
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_NE(outcome.error().find(c.error), std::string::npos)
          << c.name << ": " << outcome.error();
    }
  }
}

// The plain key text parses. A configured key that isn't base64, or that decodes to a single line,
// is refused. So is key text whose second decoded byte is set to 'D', and key text with the first
// four base64 characters of its key line cut off.
TEST(Minisign, RefusesKeysThatAreNotMinisignEd25519Keys) {
  const TestKey key;
  std::string text = key.public_key_text();
  EXPECT_TRUE(parse_public_key_text(text));
  EXPECT_FALSE(parse_configured_public_key("not base64!"));
  EXPECT_FALSE(parse_configured_public_key(update_packages::base64("one line only\n")));
  std::string raw = *decode_base64(line_of(text, 1));
  raw[1] = 'D';
  EXPECT_FALSE(parse_public_key_text(line_of(text, 0) + "\n" + update_packages::base64(raw)));
  EXPECT_FALSE(parse_public_key_text(line_of(text, 0) + "\n" + line_of(text, 1).substr(4)));
}

// Reads in binary mode so the bytes compared with the signature are exactly those on disk.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A signature made by Debian's minisign program verifies, and its trusted comment comes back.
TEST(Minisign, VerifiesWhatTheMinisignProgramSigned) {
  const kelpa::testing::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
  // KELPA_MINISIGN names the program at build time. -W makes a key without a password, so neither
  // run needs input; output is discarded and only the exit status counts.
  const std::string tool = KELPA_MINISIGN;
  // Writes 100000 'k' bytes and then "end", so the file's last byte is 'd'.
  std::ofstream(dir / "package.tar.gz", std::ios::binary) << std::string(100000, 'k') << "end";
  std::string generate = tool + " -G -W -p " + (dir / "key.pub").string() + " -s " +
                         (dir / "key.sec").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  std::string sign = tool + " -S -s " + (dir / "key.sec").string() + " -m " +
                     (dir / "package.tar.gz").string() +
                     " -t 'product:kelpa-timer\ttarget:linux' >/dev/null 2>&1";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  auto key = parse_public_key_text(read_all(dir / "key.pub"));
  ASSERT_TRUE(key) << key.error();
  auto signature = parse_signature_text(read_all(dir / "package.tar.gz.minisig"));
  ASSERT_TRUE(signature) << signature.error();
  std::string data = read_all(dir / "package.tar.gz");
  auto comment = verify_minisign(*key, *signature, data);
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_EQ(*comment, "product:kelpa-timer\ttarget:linux");
  // Changing that last byte from 'd' to 'E' must make the same signature fail.
  data.back() = 'E';
  EXPECT_FALSE(verify_minisign(*key, *signature, data));
}

// What the update service sends is refused when it is larger or deeper than a release ever is,
// before any parser spends time on it.
TEST(Release, RefusesLargeOrDeepDocumentsBeforeReadingThem) {
  const TestKey key;
  const std::string signature = key.sign("package", "product:kelpa-timer");
  const std::string good =
      update_packages::release_document("0.5.0", "https://x.test/p", signature);
  ASSERT_TRUE(parse_release(good));
  std::string deep = "\"https://x.test/p\"";
  // Wraps the quoted url in 200 levels of array brackets. The next lines put this in place of the
  // 18-character quoted url: two quotes around 16 characters.
  for (int i = 0; i < 200; ++i) deep = "[" + deep + "]";
  std::string deep_document = good;
  deep_document.replace(deep_document.find("\"https://x.test/p\""), 18, deep);
  // The untrusted comment line alone exceeds kMaxSignatureBytes. It is followed by the real
  // signature's remaining lines, taken from its first newline on, so only the size is wrong.
  const std::string long_signature = "untrusted comment: " + std::string(kMaxSignatureBytes, 'x') +
                                     signature.substr(signature.find('\n'));
  ASSERT_FALSE(parse_signature_text(long_signature));
  EXPECT_NE(parse_signature_text(long_signature).error().find("too large"), std::string::npos);
  struct Case {
    const char* name;
    std::string document;
    const char* error;
  };
  // Cases: kMaxReleaseBytes spaces padded after a valid document; the deep nesting, which surfaces
  // as a JSON reader error rather than a size error; and the oversized signature inside an
  // otherwise normal document.
  const Case cases[] = {
      {"padded past the size a release has", good + std::string(kMaxReleaseBytes, ' '),
       "too large"},
      {"nested deeper than the reader's limit", deep_document, "isn't JSON"},
      {"a signature past its size",
       update_packages::release_document("0.5.0", "https://x.test/p", long_signature), "too large"},
  };
  for (const auto& c : cases) {
    auto release = parse_release(c.document);
    ASSERT_FALSE(release) << c.name;
    EXPECT_NE(release.error().find(c.error), std::string::npos)
        << c.name << ": " << release.error();
  }
}

}  // namespace
}  // namespace kelpa::updater
