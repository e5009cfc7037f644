// links: kelpa_util
// Parses any bytes as a URL, alone and against a base; a parsed URL must serialize to an href
// that parses back to the same href, and form pairs must survive their own encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/url.hpp"

namespace {

void check_round_trip(const kelpa::util::Url& url) {
  auto again = kelpa::util::parse_url(url.href());
  if (!again || again->href() != url.href()) std::abort();
  (void)url.origin();
  (void)url.port_or_default();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = kelpa::util::parse_url("https://u:p@kelpa.invalid:8443/a/b/c?q=1#f");
  static const auto file_base = kelpa::util::parse_url("file:///C:/dir/file");
  if (auto url = kelpa::util::parse_url(input)) check_round_trip(*url);
  if (auto url = kelpa::util::parse_url(input, &*base)) check_round_trip(*url);
  if (auto url = kelpa::util::parse_url(input, &*file_base)) check_round_trip(*url);

  auto pairs = kelpa::util::parse_form_urlencoded(input);
  if (kelpa::util::parse_form_urlencoded(kelpa::util::serialize_form_urlencoded(pairs)) != pairs) {
    std::abort();
  }
  (void)kelpa::util::percent_decode(input);
  return 0;
}
