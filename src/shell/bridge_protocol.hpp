#pragma once
// The messages between the bridge script of a page and the native side.
//
// Page -> native, one JSON object per call:
//   {"token": "<the web view's bridge token>", "command": "<name>", "args": {...}}  ("args"
//   optional; any JSON value, which the commands read as keyed arguments only when an object)
// Native -> page, the reply as JSON text (key order kept):
//   {"ok": true, "value": <result>}   or   {"ok": false, "error": "<text shown unchanged>"}
// Native -> page, an event for the subscribed handlers:
//   {"event": "<name>", "payload": <payload>}

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelpa::shell {

// Longest message the native side reads; a note or a search is far shorter.
inline constexpr std::size_t kMaxBridgeMessage = 1u << 20;
inline constexpr std::size_t kMaxCommandName = 128;

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // as the page sent them; {} when it gave none
};

// Reads one message of a page. The token must be the web view's own, so that only the
// injected bridge script (not page script of another world) can reach the commands.
std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view message,
                                                            std::string_view expected_token);

std::string reply_value(const nlohmann::ordered_json& value);
std::string reply_error(std::string_view text);
std::string event_message(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace kelpa::shell
