#pragma once
// What "start" starts, and the request body it makes.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelpa::commands {

struct Target {
  std::optional<std::string> task_id;
  std::optional<std::string> activity_id;
  std::optional<std::string> project_id;
  std::optional<std::string> todo_id;
  std::optional<std::string> meeting_id;
  bool personal = false;
  bool resume = false;
  bool operator==(const Target&) const = default;
};

// From an object by exact key, or from an array in field order (five to seven values, the
// two flags may be left off). The error names the field and why.
std::expected<Target, std::string> read_target(const nlohmann::json& value);

// The start body of the first rule that applies; none when there is nothing to start.
std::optional<nlohmann::json> target_to_start_body(const Target& target);

}  // namespace kelpa::commands
