/*
 * Reads the target of "start" from JSON and turns it into the request body. `read_target` accepts
 * an object by key or an array by position, and checks each field's type against `kFields`.
 * `target_to_start_body` then keeps only the first field that applies.
 */
#include "commands/target.hpp"

#include <array>
#include <string_view>

namespace kelpa::commands {
namespace {

// This order is also the array position and the index into `ids` and `at`: five ids, then the two
// flags.
constexpr std::array<std::string_view, 7> kFields = {
    "taskId", "activityId", "projectId", "todoId", "meetingId", "personal", "resume"};

std::expected<void, std::string> read_id(const nlohmann::json* v, std::string_view field,
                                         std::optional<std::string>& out) {
  // An absent id and a JSON null both leave the id empty.
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string())
    return std::unexpected("invalid type for \"" + std::string(field) + "\": " + v->type_name() +
                           ", expected a string");
  out = v->get<std::string>();
  return {};
}

std::expected<void, std::string> read_flag(const nlohmann::json* v, std::string_view field,
                                           bool& out) {
  // Only an absent flag keeps its default of false; a null flag fails the boolean check.
  if (v == nullptr) return {};
  if (!v->is_boolean())
    return std::unexpected("invalid type for \"" + std::string(field) + "\": " + v->type_name() +
                           ", expected a boolean");
  out = v->get<bool>();
  return {};
}

}  // namespace

std::expected<Target, std::string> read_target(const nlohmann::json& value) {
  // Each slot stays null when its field is absent. For example, an array of 5 values leaves both
  // flag slots null, so both flags are false.
  std::array<const nlohmann::json*, 7> at{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = value.find(kFields[i]);
      if (it != value.end()) at[i] = &*it;
    }
  } else if (value.is_array()) {
    // Fewer than five values would leave ids without a position, and more than seven has no field
    // to go to. An array of 6 values sets `personal` but not `resume`.
    if (value.size() < 5 || value.size() > 7)
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected 5 to 7 values");
    for (std::size_t i = 0; i < value.size(); ++i) at[i] = &value[i];
  } else {
    return std::unexpected(std::string("invalid type: ") + value.type_name() +
                           ", expected an object or array");
  }
  Target t;
  std::optional<std::string>* ids[] = {&t.task_id, &t.activity_id, &t.project_id, &t.todo_id,
                                       &t.meeting_id};
  // The first field with the wrong type ends the read with its error.
  for (std::size_t i = 0; i < 5; ++i)
    if (auto read = read_id(at[i], kFields[i], *ids[i]); !read)
      return std::unexpected(read.error());
  if (auto read = read_flag(at[5], kFields[5], t.personal); !read)
    return std::unexpected(read.error());
  if (auto read = read_flag(at[6], kFields[6], t.resume); !read)
    return std::unexpected(read.error());
  return t;
}

std::optional<nlohmann::json> target_to_start_body(const Target& t) {
  using nlohmann::json;
  if (t.task_id) return json{{"taskId", *t.task_id}};
  if (t.activity_id)
    return json{{"activityId", *t.activity_id},
                {"projectId", t.project_id ? json(*t.project_id) : json(nullptr)}};
  if (t.todo_id) return json{{"todoId", *t.todo_id}};
  if (t.meeting_id) return json{{"meetingId", *t.meeting_id}};
  if (t.personal) return json{{"personal", true}};
  if (t.resume) return json{{"resume", true}};
  return std::nullopt;
}

}  // namespace kelpa::commands
