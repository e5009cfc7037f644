#pragma once
// Strict readers of JSON fields that the service's answers carry.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelpa::api {

// A JSON integer literal within the signed 64-bit range; none for fractions, exponents and
// anything else.
std::optional<std::int64_t> json_int64(const nlohmann::ordered_json& value);

}  // namespace kelpa::api
