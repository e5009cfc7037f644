#pragma once

// JSON tools that nlohmann's library lacks: non-throwing readers with a nesting limit, a strict
// reader that reports repeated keys, and writers with one number format for every output.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::util {

// Deepest nesting of arrays and objects any reader accepts; deeper text is refused, so no later
// recursive walk of a parsed value can exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The error every reader gives a text nested deeper than that.
inline constexpr std::string_view kJsonTooDeepMessage = "nested deeper than 128 levels";

// Why the strict reader refused a text; duplicate_key is set when an object repeats that key.
struct JsonError {
  std::string message;
  std::optional<std::string> duplicate_key;
};

// Parses exactly one JSON text (white space around it allowed); never throws; last duplicate key
// wins.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// As parse_json, keeping the keys in the order of the text (a repeated key keeps its first place).
std::expected<nlohmann::ordered_json, std::string> parse_json_ordered(std::string_view text);

// Which repeated keys make the strict reader refuse a text. Any other repeat reads as the other
// readers read it: the last value, in the place of the first.
class RepeatedKeys {
 public:
  // Every key repeated in any object.
  static constexpr RepeatedKeys anywhere() { return RepeatedKeys(true, {}); }
  // Only these keys, and only in the top-level object: the members a record reads. Members it
  // skips may repeat, inside and out. The names must outlive the reading.
  static constexpr RepeatedKeys of_record(std::span<const std::string_view> names) {
    return RepeatedKeys(false, names);
  }

  // `depth` 1 is the top-level object.
  constexpr bool refuses(std::string_view key, std::size_t depth) const {
    return anywhere_ || (depth == 1 && std::ranges::find(names_, key) != names_.end());
  }

 private:
  constexpr RepeatedKeys(bool anywhere, std::span<const std::string_view> names)
      : anywhere_(anywhere), names_(names) {}

  bool anywhere_;
  std::span<const std::string_view> names_;
};

// As parse_json_ordered, but an object with a repeated key is an error naming the key. Integer
// literals stay integers (is_number_integer) and numbers with a fraction or exponent stay floats;
// an integer literal too large for 64 bits reads as a float, so no caller mistakes it for an
// integer in range.
std::expected<nlohmann::ordered_json, JsonError> parse_json_strict(
    std::string_view text, RepeatedKeys refused = RepeatedKeys::anywhere());

// What parse_json_strict_tolerating_out_of_range read.
struct ToleratedRead {
  nlohmann::ordered_json value;
  // The top-level keys whose value held a number out of range.
  std::vector<std::string> out_of_range_keys;
};

// As parse_json_strict, except that a number no double holds (1e400) or an integer literal
// beyond 64 bits does not refuse the text: it reads as null and the top-level key whose value
// held it is listed, so that a caller can drop that one member.
std::expected<ToleratedRead, JsonError> parse_json_strict_tolerating_out_of_range(
    std::string_view text, RepeatedKeys refused = RepeatedKeys::anywhere());

// Compact, keys sorted at every depth (request bodies).
std::string write_json_sorted(const nlohmann::json& value);

// Compact, keys in insertion order (fixed-shape records).
std::string write_json_ordered(const nlohmann::ordered_json& value);

// Pretty form with a 2-space indent, "[]" and "{}" when empty, no final line break.
std::string write_json_pretty(const nlohmann::ordered_json& value);

// A double as every writer spells it: shortest text that reads back to the same value, ".0" on
// whole values, an exponent only outside 1e-5 <= |value| < 1e16, "null" when not finite.
std::string format_json_double(double value);

}  // namespace kelpa::util
