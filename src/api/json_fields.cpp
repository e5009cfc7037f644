/*
 * Reads a JSON integer as signed 64-bit, rejecting fractions and unsigned values above the signed
 * maximum.
 */
#include "api/json_fields.hpp"

#include <limits>

namespace kelpa::api {

std::optional<std::int64_t> json_int64(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    // Values from 2^63 upward would turn negative in the cast, so they count as absent.
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(raw);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

}  // namespace kelpa::api
