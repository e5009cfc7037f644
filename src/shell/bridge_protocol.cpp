#include "shell/bridge_protocol.hpp"

#include "util/json.hpp"

namespace kelpa::shell {
namespace {

using nlohmann::ordered_json;

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string dump(const ordered_json& value) {
  // Replacement keeps a reply readable even when a value holds broken UTF-8.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view message,
                                                            std::string_view expected_token) {
  if (message.size() > kMaxBridgeMessage) {
    return std::unexpected("The bridge message is too long.");
  }
  // The reader's depth limit keeps every later copy and write of the arguments off the end of
  // the stack.
  auto parsed = util::parse_json(message);
  if (!parsed) {
    if (parsed.error() == util::kJsonTooDeepMessage) {
      return std::unexpected("The bridge message is nested too deeply.");
    }
    return std::unexpected("The bridge message isn't JSON.");
  }
  nlohmann::json doc = std::move(*parsed);
  if (!doc.is_object()) return std::unexpected("The bridge message isn't a JSON object.");

  auto token = doc.find("token");
  if (expected_token.empty() || token == doc.end() || !token->is_string() ||
      !same_token(token->get_ref<const std::string&>(), expected_token)) {
    return std::unexpected("The bridge message doesn't come from this page's bridge.");
  }
  auto command = doc.find("command");
  if (command == doc.end() || !command->is_string()) {
    return std::unexpected("The bridge message names no command.");
  }
  const std::string& name = command->get_ref<const std::string&>();
  if (name.empty() || name.size() > kMaxCommandName) {
    return std::unexpected("The bridge message names no command.");
  }
  // Arguments that are not an object go on as sent: the commands read them as having no keys.
  auto args = doc.find("args");
  if (args == doc.end()) return BridgeCall{name, nlohmann::json::object()};
  return BridgeCall{name, std::move(*args)};
}

std::string reply_value(const ordered_json& value) {
  ordered_json reply = ordered_json::object();
  reply["ok"] = true;
  reply["value"] = value;
  return dump(reply);
}

std::string reply_error(std::string_view text) {
  ordered_json reply = ordered_json::object();
  reply["ok"] = false;
  reply["error"] = std::string(text);
  return dump(reply);
}

std::string event_message(std::string_view event, const ordered_json& payload) {
  ordered_json message = ordered_json::object();
  message["event"] = std::string(event);
  message["payload"] = payload;
  return dump(message);
}

}  // namespace kelpa::shell
