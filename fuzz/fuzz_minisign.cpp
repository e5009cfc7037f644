// links: kelpa_updater
// The readers of what the update service sends: the release document, the minisign signature
// and key texts. Anything either reads or is refused; nothing read verifies without the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelpa::updater::parse_public_key_text(text);
  (void)kelpa::updater::parse_configured_public_key(text);
  if (auto release = kelpa::updater::parse_release(text)) {
    if (!kelpa::updater::parse_version(release->version_text)) std::abort();
  }
  if (auto signature = kelpa::updater::parse_signature_text(text)) {
    kelpa::updater::MinisignKey key;  // all zeroes: no signature of the input is by it
    key.key_id = signature->key_id;
    if (kelpa::updater::verify_minisign(key, *signature, text)) std::abort();
    (void)kelpa::updater::check_trusted_comment(signature->trusted_comment, "linux", "x86_64",
                                                "1.0.0");
  }
  return 0;
}
