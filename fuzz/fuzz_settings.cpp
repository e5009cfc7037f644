// links: kelpa_app
// The settings reader on any bytes: never crashes, and what it accepts writes back to a text
// that reads as the same settings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = kelpa::app::parse_settings(text);
  if (!settings) return 0;
  auto again = kelpa::app::parse_settings(kelpa::app::format_settings(*settings));
  if (!again) std::abort();
  // A non-finite height is written as null; everything else comes back as it was.
  if (settings->height && !(*settings->height - *settings->height == 0)) settings->height.reset();
  if (!(*again == *settings)) std::abort();
  return 0;
}
