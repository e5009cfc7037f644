#pragma once

// Reading the service's RFC 3339 date-times as instants.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpa::util {

// Milliseconds since the Unix epoch (UTC) of a strict RFC 3339 date-time with seconds and an offset
// ("T", "t" or a space between date and time; "Z", "z", "+", "-" or U+2212 before the offset;
// second 60 reads as the next minute's first second; fraction digits below the millisecond are
// dropped); std::nullopt for any other text.
std::optional<std::int64_t> parse_date_time_ms(std::string_view text);

}  // namespace kelpa::util
