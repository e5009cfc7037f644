// links: kelpa_commands kelpa_shell kelpa_util
// A page's bridge message, its keyed arguments and a start target, as the native side reads them.
// Whatever reads came with the page's token, is no deeper than the JSON readers allow, and every
// text it leads to (the reply, a request body, a search or fallback address) reads back to what
// went in; a target reads back from both of its forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/arguments.hpp"
#include "commands/day_commands.hpp"
#include "commands/target.hpp"
#include "commands/timer_commands.hpp"
#include "require.hpp"
#include "shell/bridge_protocol.hpp"
#include "util/form_urlencoded.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
constexpr std::string_view kToken = "bridge-token";

using kelpa::fuzz::require;

// Scalars count 0, and an array or object counts one more than its deepest item, so [[1]] gives 2
// and an empty {} gives 1.
std::size_t depth(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
  return value.is_structured() ? deepest + 1 : 0;
}

// The reply the page gets for `value` reads back as that value.
void check_reply(const ordered_json& value) {
  // The reply must be an object with exactly the keys ok and value.
  auto reply = kelpa::util::parse_json_strict(kelpa::shell::reply_value(value));
  require(reply && reply->size() == 2 && reply->at("ok") == true && reply->at("value") == value);
}

void check_error_reply(const std::string& text) {
  require(!text.empty());
  auto reply = kelpa::util::parse_json_strict(kelpa::shell::reply_error(text));
  require(reply && reply->at("ok") == false && reply->at("error") == text);
}

// A request body as the service gets it.
void check_body(const json& body) {
  // The body is written with sorted keys, then parsed back, and must equal what went in.
  auto again = kelpa::util::parse_json(kelpa::util::write_json_sorted(body));
  require(again && *again == body);
}

void check_arguments(const kelpa::commands::Arguments& args, const json& raw,
                     std::string_view key) {
  // Null when the arguments are no object or lack the key, which makes every reader below take its
  // absent path.
  const json* value = raw.is_object() && raw.contains(key) ? &raw.at(key) : nullptr;
  auto boolean = args.boolean(key);
  require(boolean.has_value() == (value && value->is_boolean()));
  auto number = args.number(key);
  require(number.has_value() == (value && value->is_number()));
  // x − x is 0 only for finite x; NaN and both infinities give NaN.
  if (number) require(*number - *number == 0);  // finite
  auto text = args.string(key);
  require(text.has_value() == (value && value->is_string()));
  auto optional = args.optional_string(key);
  // Unlike string(), a missing key or a null counts as present here, with no text.
  require(optional.has_value() == (!value || value->is_null() || value->is_string()));
  auto any = args.any(key);
  require(any.has_value() == (value != nullptr));
  // A refusal names the key and reaches the page as it is.
  if (!text) {
    require(text.error().find("`" + std::string(key) + "`") != std::string::npos);
    check_error_reply(text.error());
  }
}

kelpa::commands::Target read_back(const json& form) {
  auto target = kelpa::commands::read_target(form);
  require(target.has_value());
  return *target;
}

// A refused target must still make a well-formed error reply. An accepted one is rebuilt in both
// forms, an array of seven places (five ids, personal, resume) and an object without its null ids,
// and each form must read back equal.
void check_target(const json& raw) {
  using kelpa::commands::Target;
  auto target = kelpa::commands::read_target(raw);
  if (!target) {
    check_error_reply(target.error());
    return;
  }
  const Target& t = *target;
  auto id = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  const json array = {id(t.task_id),    id(t.activity_id), id(t.project_id), id(t.todo_id),
                      id(t.meeting_id), t.personal,        t.resume};
  json object = json::object();
  const char* names[] = {"taskId", "activityId", "projectId", "todoId", "meetingId"};
  for (std::size_t i = 0; i < 5; ++i)
    if (!array[i].is_null()) object[names[i]] = array[i];
  object["personal"] = t.personal;
  object["resume"] = t.resume;
  require(read_back(array) == t && read_back(object) == t);

  // A project id alone yields no start body. When a task id is set, the body is just that id.
  auto body = kelpa::commands::target_to_start_body(t);
  const bool anything =
      t.task_id || t.activity_id || t.todo_id || t.meeting_id || t.personal || t.resume;
  require(body.has_value() == anything);
  if (!body) return;
  check_body(*body);
  if (t.task_id) require(*body == json{{"taskId", *t.task_id}});
  if (!t.task_id && t.activity_id)
    require(body->at("activityId") == *t.activity_id && body->at("projectId") == id(t.project_id));
}

// The path must carry exactly one pair, q. Its decoded value is a prefix of the trimmed query and
// is already within kSearchLimit scalars, so cutting it again changes nothing.
void check_search(const std::string& query) {
  const std::string path = kelpa::commands::search_path(query);
  const std::string_view prefix = "/api/v1/timer/search?";
  require(path.starts_with(prefix));
  auto pairs = kelpa::util::parse_form_urlencoded(std::string_view(path).substr(prefix.size()));
  require(pairs.size() == 1 && pairs[0].first == "q");
  const std::string_view trimmed = kelpa::util::trim_white_space(query);
  require(std::string_view(trimmed).starts_with(pairs[0].second));
  require(kelpa::util::cut_to_scalars(pairs[0].second, kelpa::commands::kSearchLimit) ==
          pairs[0].second);
}

void check_fallback(const std::string& id, const std::string& to) {
  const std::string url = kelpa::commands::move_ticket_fallback_url(id, to);
  require(url.starts_with("/focus?"));
  const kelpa::util::FormPairs want = {{"move", id}, {"to", to}};
  // 7 skips the "/focus?" prefix checked above, leaving only the form pairs.
  require(kelpa::util::parse_form_urlencoded(std::string_view(url).substr(7)) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Only a message carrying kToken parses. A refusal takes the error-reply check and ends the
  // input.
  auto call = kelpa::shell::parse_bridge_message(text, kToken);
  if (!call) {
    check_error_reply(call.error());
    return 0;
  }
  require(!call->command.empty() && call->command.size() <= kelpa::shell::kMaxCommandName);
  require(depth(call->args) <= kelpa::util::kMaxJsonDepth);
  check_reply(ordered_json(call->args));

  const kelpa::commands::Arguments args(call->command, call->args);
  // Each key is checked whether or not the message has it, so absent keys exercise the
  // missing-value paths too.
  for (const char* key : {"pause", "on", "height", "done", "url", "path", "accelerator", "id",
                          "timeFor", "title", "body", "to", "query", "target"})
    check_arguments(args, call->args, key);
  if (auto target = args.present("target")) check_target(**target);
  if (auto query = args.string("query")) check_search(*query);
  auto id = args.string("id");
  if (auto to = args.string("to"); id && to) check_fallback(*id, *to);
  // The same body as a request would send, checked only when both id and timeFor are present.
  if (auto time_for = args.any("timeFor"); id && time_for)
    check_body({{"id", *id}, {"timeFor", *time_for}});
  return 0;
}
