// links: kelpa_deeplink kelpa_rules
// Any bytes as a link: an "open" deep link always carries a path the gate itself accepts as it
// is, so no link can open a sign-in page or leave the service's origin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deeplink/deep_link.hpp"
#include "rules/path_gate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = kelpa::util::parse_url(text);
  if (!url) return 0;
  auto link = kelpa::deeplink::parse_deep_link(*url);
  if (!link) return 0;
  if (const auto* open = std::get_if<kelpa::deeplink::Open>(&*link)) {
    if (kelpa::rules::sanitize_in_app_path(open->path) != open->path) std::abort();
  }
  return 0;
}
