/*
 * Checks the JSON readers and writers built on nlohmann::json. parse_json, parse_json_ordered and
 * parse_json_strict each accept one JSON text with white space around it and refuse anything else
 * with a message; the last two keep the text's key order. The strict reader also refuses repeated
 * keys and names them, and it keeps whether each number was written as an integer. The writers
 * give sorted, ordered or pretty text that reads back to the same value.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelpa::util {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Gives depth opening brackets then depth closing ones, so depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonRead, AcceptsOneJsonTextWithWhiteSpaceAround) {
  struct Case {
    std::string text;
    json expected;
  };
  // The last case sits exactly at kMaxJsonDepth and must still be accepted; one level more is
  // refused below. "-0" reads equal to 0, and an escaped surrogate pair joins into one character.
  const Case cases[] = {
      {"null", nullptr},
      {" \t\r\n true \n", true},
      {"-0", 0},
      {"\"\\u00e9\\ud83d\\ude00\"", "\u00e9\U0001F600"},
      {R"({"a":[1,{"b":null}]})", json{{"a", json::array({1, json{{"b", nullptr}}})}}},
      {nested_arrays(kMaxJsonDepth), json::parse(nested_arrays(kMaxJsonDepth))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto plain = parse_json(c.text);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(*plain, c.expected);
    const auto ordered = parse_json_ordered(c.text);
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    // Ordered values are a different type, so they are compared as text. Every expected object
    // here has at most one key per level, so sorted and ordered text agree.
    EXPECT_EQ(ordered->dump(), c.expected.dump());
    EXPECT_TRUE(parse_json_strict(c.text).has_value());
  }
}

TEST(JsonRead, RefusesEverythingElseWithAMessage) {
  // The cases are: no value or only white space, unfinished containers, trailing commas, bad
  // literals, two values, trailing text, numbers JSON disallows or that overflow a double,
  // comments, a byte order mark, bad string content, a NUL after the value, and nesting past
  // kMaxJsonDepth.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      R"({"a":1,})",
      "tru",
      "1 2",
      "{} x",
      "'a'",
      "NaN",
      "01",
      "1e400",
      "-1e400",
      "// note\n1",
      "\xEF\xBB\xBF{}",         // byte order mark
      "\"\xFF\"",               // invalid UTF-8 inside a string
      "\"\\ud800\"",            // lone surrogate
      "\"a\nb\"",               // raw control character
      std::string("[1]\0", 4),  // NUL after the value
      std::string("{}\0{}", 5),
      nested_arrays(kMaxJsonDepth + 1),
      std::string(kMaxJsonDepth + 1, '[') + "{\"a\":1}",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto plain = parse_json(text);
    ASSERT_FALSE(plain.has_value());
    EXPECT_FALSE(plain.error().empty());
    EXPECT_FALSE(parse_json_ordered(text).has_value());
    const auto strict = parse_json_strict(text);
    ASSERT_FALSE(strict.has_value());
    EXPECT_FALSE(strict.error().message.empty());
    // Syntax errors never set duplicate_key; it is kept for repeated keys.
    EXPECT_FALSE(strict.error().duplicate_key.has_value());
  }
}

TEST(JsonRead, RepeatedKeyKeepsItsLastValue) {
  const std::string text = R"({"b":0,"a":{"k":1,"k":[2]},"b":3})";
  const auto plain = parse_json(text);
  ASSERT_TRUE(plain.has_value());
  // The plain reader keeps the last value of a repeated key, at the top and in nested objects
  // alike.
  EXPECT_EQ(*plain, (json{{"a", {{"k", {2}}}}, {"b", 3}}));

  const auto ordered = parse_json_ordered(text);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->dump(), R"({"b":3,"a":{"k":[2]}})");  // a repeated key keeps its first place

  // In an object of many members, a repeat long after the first is found all the same.
  std::string many = "{";
  // read_back is the same forty members in order with k3's value replaced by the later one. The
  // repeat must therefore update the first k3 in place, not add a member at the end.
  std::string read_back = "{";
  for (int i = 0; i < 40; ++i) {
    const std::string key = "\"k" + std::to_string(i) + "\":";
    many += key + std::to_string(i) + ",";
    read_back += key + (i == 3 ? std::string("{\"last\":true}") : std::to_string(i)) + ",";
  }
  many += R"("k3":{"last":true}})";
  // Turns the trailing comma after the last member into the closing brace.
  read_back.back() = '}';
  const auto large = parse_json_ordered(many);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->dump(), read_back);
}

TEST(JsonRead, OrderedReadersKeepTheTextsKeyOrder) {
  const std::string text = R"({"z":1,"a":{"y":2,"b":3},"m":[{"q":1,"c":2}]})";
  const auto ordered = parse_json_ordered(text);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->dump(), text);
  const auto strict = parse_json_strict(text);
  ASSERT_TRUE(strict.has_value());
  EXPECT_EQ(strict->dump(), text);
}

TEST(JsonStrict, ReportsTheRepeatedKey) {
  struct Case {
    std::string text;
    std::string key;
    bool a_record_key;  // repeated in the top-level object, and one the record reads
  };
  // k0 repeats only after a nested array and forty members, so the reader must still notice a
  // top-level repeat far from its first appearance.
  std::string many = R"({"list":[{"a":1,"b":2}],)";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += R"("k0":{}})";
  const Case cases[] = {
      {R"({"a":1,"a":1})", "a", true},
      {many, "k0", false},
      {R"({"windowAt":null,"x":true,"windowAt":[1,2]})", "windowAt", true},
      {R"({"":1,"":2})", "", true},
      {R"({"\u0061":1,"a":2})", "a", true},  // the same key however it is escaped
      {R"({"skipped":1,"a":true,"skipped":2})", "skipped", false},
      {R"({"outer":{"k":1,"other":2,"k":null}})", "k", false},
      {R"([0,{"v":[{"deep":1,"deep":2}]}])", "deep", false},
      {R"({"a":{"a":1,"a":2}})", "a", false},
  };
  static constexpr std::string_view kRecord[] = {"a", "windowAt", ""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_json_strict(c.text);
    ASSERT_FALSE(value.has_value());
    ASSERT_TRUE(value.error().duplicate_key.has_value());
    EXPECT_EQ(*value.error().duplicate_key, c.key);
    // The message must quote the key, so an empty key shows as two double quotes.
    EXPECT_NE(value.error().message.find("\"" + c.key + "\""), std::string::npos)
        << value.error().message;

    // Refused only for a record's own keys, any other repeat reads as the other readers read it.
    const auto record = parse_json_strict(c.text, RepeatedKeys::of_record(kRecord));
    EXPECT_EQ(record.has_value(), !c.a_record_key);
    if (record) {
      // An accepted value matches the ordered reader's: the last value, in the first place.
      EXPECT_EQ(*record, *parse_json_ordered(c.text));
    } else {
      EXPECT_EQ(record.error().duplicate_key, c.key);
    }
  }
}

TEST(JsonStrict, SameKeyInDifferentObjectsIsFine) {
  // Repeats are checked per object, so the same key in sibling, nested or array-element objects is
  // allowed.
  const auto value = parse_json_strict(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}],"k":5})");
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ((*value)["c"][1]["k"], 4);
}

TEST(JsonStrict, NumbersKeepWhetherTheyWereWrittenAsIntegers) {
  enum class Kind { signed_integer, unsigned_integer, floating_point };
  struct Case {
    const char* text;
    Kind kind;
  };
  // A number without fraction or exponent is an integer: unsigned when it has no '-', and signed
  // otherwise, including -0. A fraction or exponent makes a float even of a whole value, as "15.0"
  // and "1e-0" show.
  const Case cases[] = {
      {"15", Kind::unsigned_integer},
      {"-15", Kind::signed_integer},
      {"-0", Kind::signed_integer},
      {"15.0", Kind::floating_point},
      {"1.5e1", Kind::floating_point},
      {"1E2", Kind::floating_point},
      {"1e-0", Kind::floating_point},
      {"-9223372036854775808", Kind::signed_integer},
      {"9223372036854775807", Kind::unsigned_integer},
      {"18446744073709551615", Kind::unsigned_integer},
      // Too large for 64 bits: a float, so no caller takes it for an integer in range.
      {"18446744073709551616", Kind::floating_point},
      {"-9223372036854775809", Kind::floating_point},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_json_strict(std::string("[") + c.text + "]");
    ASSERT_TRUE(value.has_value()) << value.error().message;
    const auto& number = (*value)[0];
    EXPECT_EQ(number.is_number_integer(), c.kind != Kind::floating_point);
    EXPECT_EQ(number.is_number_unsigned(), c.kind == Kind::unsigned_integer);
    EXPECT_EQ(number.is_number_float(), c.kind == Kind::floating_point);
  }
}

TEST(JsonWrite, CompactWritersChooseKeyOrder) {
  // The expected text has keys in byte order at every level and no spaces; the nested object shows
  // this holds inside values too.
  const json body = {{"token_endpoint_auth_method", "none"},
                     {"redirect_uris", {"http://127.0.0.1:5/callback"}},
                     {"client_name", "Kelpa Timer on desk"},
                     {"response_types", {"code"}},
                     {"grant_types", {"authorization_code", "refresh_token"}},
                     {"nested", {{"z", 1}, {"a", {{"y", 2.5}, {"b", -3}}}}}};
  EXPECT_EQ(
      write_json_sorted(body),
      R"({"client_name":"Kelpa Timer on desk","grant_types":["authorization_code","refresh_token"],)"
      R"("nested":{"a":{"b":-3,"y":2.5},"z":1},"redirect_uris":["http://127.0.0.1:5/callback"],)"
      R"("response_types":["code"],"token_endpoint_auth_method":"none"})");

  ordered_json reply;
  reply["status"] = 200;
  // The ordered writer keeps insertion order, parsed objects included, and writes the largest
  // 64-bit unsigned value exactly.
  reply["body"] = ordered_json::parse(R"({"z":[],"a":{},"n":18446744073709551615})");
  EXPECT_EQ(write_json_ordered(reply),
            R"({"status":200,"body":{"z":[],"a":{},"n":18446744073709551615}})");
}

TEST(JsonWrite, PrettyFormLaysOutEveryMemberOnItsOwnLine) {
  ordered_json unset;
  for (const char* key : {"pinned", "windowAt", "height"}) unset[key] = nullptr;
  unset["shownReminders"] = ordered_json::array();
  unset["look"] = ordered_json::object();
  // Each member and element goes on its own line, indented two spaces per level, with ": " after
  // each key. Empty arrays and objects stay as [] and {}, and a whole double keeps its ".0".
  EXPECT_EQ(write_json_pretty(unset),
            "{\n"
            "  \"pinned\": null,\n"
            "  \"windowAt\": null,\n"
            "  \"height\": null,\n"
            "  \"shownReminders\": [],\n"
            "  \"look\": {}\n"
            "}");

  ordered_json set;
  set["windowAt"] = {10, -20};
  set["height"] = 512.0;
  set["look"] = ordered_json::parse(R"({"theme":{"accent":"#aabbcc","list":[[]]},"n":1.5})");
  set["shownReminders"] = {"r1"};
  EXPECT_EQ(write_json_pretty(set),
            "{\n"
            "  \"windowAt\": [\n"
            "    10,\n"
            "    -20\n"
            "  ],\n"
            "  \"height\": 512.0,\n"
            "  \"look\": {\n"
            "    \"theme\": {\n"
            "      \"accent\": \"#aabbcc\",\n"
            "      \"list\": [\n"
            "        []\n"
            "      ]\n"
            "    },\n"
            "    \"n\": 1.5\n"
            "  },\n"
            "  \"shownReminders\": [\n"
            "    \"r1\"\n"
            "  ]\n"
            "}");

  EXPECT_EQ(write_json_pretty(ordered_json("scalar")), "\"scalar\"");
  EXPECT_EQ(write_json_pretty(ordered_json::array()), "[]");
}

TEST(JsonWrite, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\u2212\U0001F600", "\"\u00e9\u2212\U0001F600\""},
      {"a\xFF"
       "b\xE2\x88",
       "\"a\uFFFDb\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(write_json_ordered(ordered_json(c.text)), c.written);
    EXPECT_EQ(write_json_sorted(json(c.text)), c.written);
    EXPECT_EQ(write_json_pretty(ordered_json(c.text)), c.written);
    EXPECT_TRUE(parse_json(c.written).has_value());
  }
}

TEST(JsonWrite, DoublesAreShortestWithAPointOnWholeValues) {
  struct Case {
    double value;
    const char* written;
  };
  // Doubles get the shortest digits that read back exactly, with ".0" added to whole values. Plain
  // notation runs from 1e-5 up to below 1e16; outside that the exponent form has no '+' and no
  // leading zeros. NaN and both infinities are written as null.
  const Case cases[] = {
      {512, "512.0"},
      {560.5, "560.5"},
      {-2.25, "-2.25"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(format_json_double(c.value), c.written);
    EXPECT_EQ(write_json_pretty(ordered_json(c.value)), c.written);
    EXPECT_EQ(write_json_sorted(json::array({c.value})), std::string("[") + c.written + "]");
    if (std::isfinite(c.value)) {
      const auto back = parse_json(c.written);
      ASSERT_TRUE(back.has_value());
      EXPECT_TRUE(back->is_number_float());
      EXPECT_EQ(back->get<double>(), c.value);
      // Reading back must restore the exact value, including the sign of -0.0, and must give a
      // float even for whole values, which the ".0" ensures.
      EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.value));
    }
  }
}

TEST(JsonWrite, WrittenTextReadsBackToTheSameValue) {
  // Covers every value kind, a string with escapes, an empty key, empty containers and the largest
  // unsigned integer.
  const std::string text =
      R"({"z":[1,-2,3.5,1e-9,true,false,null,"s\n\u0001"],"a":{"":{},"e":[]},"u":18446744073709551615})";
  const auto value = parse_json_strict(text);
  ASSERT_TRUE(value.has_value());
  for (const auto& written : {write_json_ordered(*value), write_json_pretty(*value)}) {
    SCOPED_TRACE(written);
    const auto back = parse_json_strict(written);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, *value);
    // Writing the read-back value again must give identical text, so neither key order nor number
    // form drifts.
    EXPECT_EQ(write_json_ordered(*back), write_json_ordered(*value));
  }
}

TEST(JsonRead, ToleratedOutOfRangeNumbersReadAsNullAndNameTheirMember) {
  // Numbers too large for a double, and integers too long for 64 bits, read as null, while 1e-400
  // underflows to 0.0 and is not counted. out_of_range_keys names once each, in text order, the
  // top-level members holding such a number at any depth. So "1e400" is named for its nested "d",
  // while "b" is not, since its 1e999 lies inside a string.
  const auto read = parse_json_strict_tolerating_out_of_range(
      R"({"a": [1, 1e400, 2.5], "b": "x\"1e999", "1e400": {"d": -1E+400, "e": 7},)"
      R"( "f": 3, "g": 123456789012345678901234567890, "h": 1e-400})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value.dump(),
            R"({"a":[1,null,2.5],"b":"x\"1e999","1e400":{"d":null,"e":7},"f":3,"g":null,"h":0.0})");
  EXPECT_EQ(read->out_of_range_keys, (std::vector<std::string>{"a", "1e400", "g"}));

  // Everything else is refused as by the strict reader.
  for (const char* text :
       {R"({"a": 1e400, "a": 1})", R"({"a": 1e400.5})", R"({"a": 1e400,})", R"([1e400] x)"}) {
    // A tolerated number excuses nothing else: a repeated key, a malformed number, a trailing
    // comma or trailing text is still refused.
    EXPECT_FALSE(parse_json_strict_tolerating_out_of_range(text)) << text;
  }
  // The strict reader itself still refuses such a number.
  EXPECT_FALSE(parse_json_strict(R"({"a": 1e400})"));
}

}  // namespace
}  // namespace kelpa::util
