/*
 * Checks form decoding and encoding through parse_form_urlencoded and serialize_form_urlencoded,
 * and the lower-level percent_decode and percent_encode. Parsing splits on '&' and the first '=',
 * turns '+' into a space, decodes escapes and repairs invalid UTF-8. Serialized text must parse
 * back to the same pairs.
 */
#include "util/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include "util/percent_encoding.hpp"

namespace kelpa::util {
namespace {

TEST(FormUrlencoded, ParsesPairs) {
  struct Case {
    std::string_view input;
    FormPairs pairs;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"flag", {{"flag", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"q=a+b&r=a%20b", {{"q", "a b"}, {"r", "a b"}}},
      {"%2B=%2b", {{"+", "+"}}},
      {"next=%2Ffocus%3Fx%3D1", {{"next", "/focus?x=1"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"u=%C3%BC&l=%FF%C3", {{"u", "\u00FC"}, {"l", "\uFFFD\uFFFD"}}},
      {"x=%E2%82", {{"x", "\uFFFD"}}},
      {"x=%ED%A0%80", {{"x", "\uFFFD\uFFFD\uFFFD"}}},
      {"x=%F0%9F%98%80", {{"x", "\U0001F600"}}},
  };
  // Empty segments between '&' are dropped, and a segment without '=' is a name with an empty
  // value. Bad escapes such as %zz or a trailing %4 stay as written. A cut-off UTF-8 sequence like
  // %E2%82 gives one U+FFFD, while the encoded surrogate %ED%A0%80 gives one for each of its three
  // bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
  }
}

TEST(FormUrlencoded, SerializesPairs) {
  struct Case {
    FormPairs pairs;
    std::string_view output;
  } cases[] = {
      {{}, ""},
      {{{"a", "1"}, {"b", ""}}, "a=1&b="},
      {{{"q", "a b"}}, "q=a+b"},
      {{{"next", "/focus"}}, "next=%2Ffocus"},
      {{{"k", "*-._~!'()+&=%"}}, "k=*-._%7E%21%27%28%29%2B%26%3D%25"},
      {{{"", ""}}, "="},
      {{{"u", "\u00FC\n"}}, "u=%C3%BC%0A"},
  };
  // A space becomes '+', while '*', '-', '.' and '_' stay. '~', '+', the other punctuation shown,
  // control bytes and non-ASCII bytes become uppercase %XX escapes.
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.output) << c.output;
    EXPECT_EQ(parse_form_urlencoded(c.output), c.pairs) << c.output;
  }
}

TEST(PercentEncoding, DecodesToBytes) {
  struct Case {
    std::string_view input;
    std::string_view bytes;
  } cases[] = {
      {"", ""},
      {"plain+text", "plain+text"},
      {"%2f%2F", "//"},
      {"%41%62", "Ab"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g%%41", "%4g%A"},
      {"%FF%00", std::string_view("\xFF\0", 2)},
  };
  // Unlike form parsing, percent_decode leaves '+' alone and returns raw bytes without UTF-8
  // repair, so %FF%00 stays two bytes. A '%' not followed by two hex digits is copied and scanning
  // goes on, so "%%41" gives "%A".
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.input), c.bytes) << c.input;
  }
}

TEST(PercentEncoding, EncodesBySet) {
  struct Case {
    EncodeSet set;
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {EncodeSet::c0_control, " \x1F~\x7F\xC3\xBC", " %1F~%7F%C3%BC"},
      {EncodeSet::fragment, " \"<>`#?", "%20%22%3C%3E%60#?"},
      {EncodeSet::query, " \"#<>'`", "%20%22%23%3C%3E'`"},
      {EncodeSet::special_query, "'`", "%27`"},
      {EncodeSet::path, "?^`{}/%", "%3F%5E%60%7B%7D/%"},
      {EncodeSet::userinfo, "/:;=@[\\]|a", "%2F%3A%3B%3D%40%5B%5C%5D%7Ca"},
      {EncodeSet::component, "$%&+,!", "%24%25%26%2B%2C!"},
      {EncodeSet::form_urlencoded, "!'()~*", "%21%27%28%29%7E*"},
  };
  // Each case pairs characters the set encodes with ones it leaves. For example, query encodes '#'
  // but not the apostrophe, which special_query adds. c0_control leaves '~' but encodes 0x7F and
  // every byte above it.
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.input, c.set), c.output) << c.input;
  }
}

}  // namespace
}  // namespace kelpa::util
