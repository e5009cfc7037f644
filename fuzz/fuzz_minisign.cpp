// links: kelpa_updater
// The readers of what the update service sends: the release document, the minisign signature
// and key texts. Anything either reads or is refused, and nothing the fuzzer writes verifies with
// the project's test key. An input that starts with 'S' is a trusted comment and the signed
// bytes (split at the first NUL) that are signed with that key into a release document: it
// reads, verifies with that comment, and stops verifying once a byte of the data, the comment or
// the key id changes.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "require.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"
#include "util/json.hpp"

namespace {

using kelpa::updater::MinisignKey;

using kelpa::fuzz::require;

struct TestKey {
  MinisignKey key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

const TestKey& test_key() {
  static const TestKey made = [] {
    require(sodium_init() >= 0);
    TestKey k;
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(k.key.public_key.data(), k.secret.data(), seed.data());
    k.key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    return k;
  }();
  return made;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string sign(std::string_view message) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       test_key().secret.data());
  return signature;
}

// The four-line text minisign writes for `data` with `comment`.
std::string signature_text(std::string_view data, std::string_view comment) {
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  const std::string signature = sign(digest);
  const auto& id = test_key().key.key_id;
  const std::string line = "ED" + std::string(id.begin(), id.end()) + signature;
  return "untrusted comment: signature from the fuzz key\n" + base64(line) +
         "\ntrusted comment: " + std::string(comment) + "\n" +
         base64(sign(signature + std::string(comment))) + "\n";
}

void check_signed(std::string_view input) {
  const std::size_t nul = input.find('\0');
  std::string comment(input.substr(0, nul));
  const std::string payload(nul == std::string_view::npos ? "" : input.substr(nul + 1));
  if (comment.starts_with('\x01'))
    comment = kelpa::updater::trusted_comment_for("linux", "x86_64", "1.2.3");
  nlohmann::ordered_json doc = {{"version", "1.2.3"},
                                {"url", "https://updates.kelpa.work/kelpa-timer.tar.gz"},
                                {"signature", base64(signature_text(payload, comment))}};
  auto release = kelpa::updater::parse_release(doc.dump());
  // A line break ends the comment's line; a CR before the line end is read as part of it.
  if (comment.find('\n') != std::string::npos || comment.ends_with('\r')) {
    if (release)
      require(!kelpa::updater::verify_minisign(test_key().key, release->signature, payload));
    return;
  }
  require(release && release->version_text == "1.2.3");
  auto& signature = release->signature;
  require(kelpa::updater::verify_minisign(test_key().key, signature, payload) == comment);
  const bool ours = comment == kelpa::updater::trusted_comment_for("linux", "x86_64", "1.2.3");
  if (ours)
    require(kelpa::updater::check_trusted_comment(comment, "linux", "x86_64", "1.2.3").has_value());

  std::string changed = payload;
  changed.empty() ? changed.push_back('x') : void(changed[changed.size() / 2] ^= 1);
  require(!kelpa::updater::verify_minisign(test_key().key, signature, changed));
  auto other = signature;
  other.trusted_comment += " ";
  require(!kelpa::updater::verify_minisign(test_key().key, other, payload));
  other = signature;
  other.key_id[0] ^= 1;
  require(!kelpa::updater::verify_minisign(test_key().key, other, payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.starts_with('S')) {
    check_signed(text.substr(1));
    return 0;
  }
  (void)kelpa::updater::parse_public_key_text(text);
  (void)kelpa::updater::parse_configured_public_key(text);
  if (auto release = kelpa::updater::parse_release(text)) {
    auto version = kelpa::updater::parse_version(release->version_text);
    require(version && kelpa::updater::version_text(*version) == release->version_text);
    require(!kelpa::updater::verify_minisign(test_key().key, release->signature, text));
  }
  if (auto signature = kelpa::updater::parse_signature_text(text)) {
    auto key = test_key().key;
    key.key_id = signature->key_id;
    require(!kelpa::updater::verify_minisign(key, *signature, text));
    (void)kelpa::updater::check_trusted_comment(signature->trusted_comment, "linux", "x86_64",
                                                "1.0.0");
  }
  return 0;
}
