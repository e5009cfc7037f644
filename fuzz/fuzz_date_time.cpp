// links: kelpa_util
// Reads any bytes as a date-time; whatever reads must be an instant of the years 0000 to 9999 give
// or take a day, and the same text with its fraction cut to milliseconds must read alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ms = kelpa::util::parse_date_time_ms(text);
  if (!ms) return 0;
  constexpr std::int64_t day = 86'400'000;
  if (*ms < -62'167'219'200'000 - day || *ms > 253'402'300'800'000 + day) std::abort();
  if (text.size() < 20) std::abort();
  if (text.size() > 20 && text[19] == '.') {
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > 23) {
      std::string cut(text.substr(0, 23));
      cut.append(text.substr(end));
      if (kelpa::util::parse_date_time_ms(cut) != ms) std::abort();
    }
  }
  return 0;
}
