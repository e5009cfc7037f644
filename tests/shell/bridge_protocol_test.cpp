/*
 * Tests parse_bridge_message and the three reply builders, reply_value, reply_error and
 * event_message. A message parses only when its "token" equals the expected one, and then yields
 * its command and its "args" value. Each refused message gives one exact error text, so a change
 * to the parser's wording breaks these tests. The builders are checked against whole output
 * strings, so key order and escaping are pinned down as well.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace kelpa::shell {
namespace {

// Every well-formed message below carries exactly this token; the refusal cases change one
// character or drop one to show that a near match is refused.
constexpr std::string_view kToken = "0123456789abcdef";

TEST(BridgeProtocol, ReadsACallWithItsArguments) {
  // The "args" value is compared as parsed JSON, so key order and spacing inside it do not matter.
  auto call = parse_bridge_message(
      R"({"token":"0123456789abcdef","command":"start","args":{"target":{"taskId":"t1"}}})",
      kToken);
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "start");
  EXPECT_EQ(call->args, nlohmann::json::parse(R"({"target":{"taskId":"t1"}})"));

  // A message with no "args" key still parses, and its args come back as an empty object rather
  // than null.
  auto bare = parse_bridge_message(R"({"token":"0123456789abcdef","command":"snapshot"})", kToken);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Arguments that are not an object reach the dispatcher as sent; it reads them as no keys.
  for (const char* args : {"[1]", "\"x\"", "null", "5"}) {
    // Each text is spliced in as the args value; for example "[1]" gives
    // ...,"command":"start","args":[1]}, which must come back equal to parsing "[1]" on its own.
    auto call = parse_bridge_message(
        std::string(R"({"token":"0123456789abcdef","command":"start","args":)") + args + "}",
        kToken);
    ASSERT_TRUE(call.has_value()) << args;
    EXPECT_EQ(call->args, nlohmann::json::parse(args));
  }
}

TEST(BridgeProtocol, RefusesMalformedMessagesWithAClearError) {
  // One character over the name limit; it is refused with the same text as a missing, non-string
  // or empty command.
  const std::string long_name(kMaxCommandName + 1, 'a');
  // 22,000 levels in 44 KB: within the size cap, far beyond any stack a later copy has.
  const std::string deep = R"({"token":"0123456789abcdef","command":"set_todo_time","args":)"
                           R"({"todoId":"t1","timeFor":)" +
                           std::string(22'000, '[') + std::string(22'000, ']') + "}}";
  // Each case pairs a message with the exact error text it must produce.
  struct Case {
    std::string message;
    std::string error;
  };
  // A missing token, a different one, one a character short and a number all get this single text,
  // so a reply never reveals which check failed.
  const std::string from_elsewhere = "The bridge message doesn't come from this page's bridge.";
  const Case cases[] = {
      {"", "The bridge message isn't JSON."},
      {"{\"token\":", "The bridge message isn't JSON."},
      {"[\"snapshot\"]", "The bridge message isn't a JSON object."},
      {"\"snapshot\"", "The bridge message isn't a JSON object."},
      {R"({"command":"snapshot","args":{}})", from_elsewhere},
      {R"({"token":"wrong-token-00000","command":"snapshot"})", from_elsewhere},
      {R"({"token":"0123456789abcde","command":"snapshot"})", from_elsewhere},
      {R"({"token":12,"command":"snapshot"})", from_elsewhere},
      {R"({"token":"0123456789abcdef"})", "The bridge message names no command."},
      {R"({"token":"0123456789abcdef","command":7})", "The bridge message names no command."},
      {R"({"token":"0123456789abcdef","command":""})", "The bridge message names no command."},
      {R"({"token":"0123456789abcdef","command":")" + long_name + "\"}",
       "The bridge message names no command."},
      {std::string(kMaxBridgeMessage + 1, ' '), "The bridge message is too long."},
      {deep, "The bridge message is nested too deeply."},
  };
  // Only the first 80 characters go into a failure report, because the long and deep cases run to
  // tens of kilobytes.
  for (const Case& c : cases) {
    auto call = parse_bridge_message(c.message, kToken);
    ASSERT_FALSE(call.has_value()) << c.message.substr(0, 80);
    EXPECT_EQ(call.error(), c.error) << c.message.substr(0, 80);
  }
  // A web view without a token accepts nothing.
  EXPECT_FALSE(parse_bridge_message(R"({"token":"","command":"snapshot"})", ""));
}

// The "ok" key comes first, then "value" or "error"; events put "event" before "payload". An
// ordered_json payload keeps insertion order, so "status" stays ahead of "body".
TEST(BridgeProtocol, RepliesAndEventsKeepKeyOrder) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["status"] = 200;
  value["body"] = nullptr;
  EXPECT_EQ(reply_value(value), R"({"ok":true,"value":{"status":200,"body":null}})");
  EXPECT_EQ(reply_value(nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_error("Command quit not allowed by ACL"),
            R"({"ok":false,"error":"Command quit not allowed by ACL"})");
  // The quotes and the newline in the text come out as JSON escapes.
  EXPECT_EQ(reply_error("say \"hi\"\n"), R"({"ok":false,"error":"say \"hi\"\n"})");
  // Broken UTF-8 in a text does not throw; it is replaced.
  EXPECT_EQ(reply_error("a\xff"), "{\"ok\":false,\"error\":\"a\xEF\xBF\xBD\"}");
  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
  snapshot["phase"] = "ready";
  snapshot["view"] = nullptr;
  // Here the payload's own key order is kept as well: "phase" stays ahead of "view".
  EXPECT_EQ(event_message("timer://state", snapshot),
            R"({"event":"timer://state","payload":{"phase":"ready","view":null}})");
}

}  // namespace
}  // namespace kelpa::shell
