#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpa::util {
namespace {

// Every White_Space character, in UTF-8.
const std::vector<std::string> white_space = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

TEST(Unicode, WhiteSpaceIsExactlyTheUnicodeProperty) {
  for (const auto& space : white_space) {
    SCOPED_TRACE(space);
    EXPECT_EQ(trim_white_space("x" + space), "x");
    EXPECT_EQ(trim_white_space(space + "x" + space + "y" + space), "x" + space + "y");
  }
  // Look-alikes that are not White_Space: zero-width space, word joiner, BOM, Mongolian vowel
  // separator.
  for (char32_t scalar : {U'\u200b', U'\u2060', U'\ufeff', U'\u180e', U'\u001f', U'\u00ad', U'x'}) {
    EXPECT_FALSE(is_white_space(scalar)) << static_cast<unsigned>(scalar);
  }
  for (const char* text : {"\u200bx", "x\ufeff"}) EXPECT_EQ(trim_white_space(text), text);
}

TEST(Unicode, TrimAndSplit) {
  struct Case {
    std::string text;
    std::string trimmed;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", "", {}},
      {" \t\n", "", {}},
      {"\u3000word\u00a0", "word", {"word"}},
      {"  Alt+Shift+Space  ", "Alt+Shift+Space", {"Alt+Shift+Space"}},
      {"GET /callback?code=1 HTTP/1.1\r\n",
       "GET /callback?code=1 HTTP/1.1",
       {"GET", "/callback?code=1", "HTTP/1.1"}},
      {"a\u2028\u2029b  c", "a\u2028\u2029b  c", {"a", "b", "c"}},
      // Invalid bytes are never white space: they stay in the text and in the words.
      {" \xFF ", "\xFF", {"\xFF"}},
      {"\xC2 x\xE2\x80", "\xC2 x\xE2\x80", {"\xC2", "x\xE2\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    std::vector<std::string> words;
    for (auto word : split_white_space(c.text)) words.emplace_back(word);
    EXPECT_EQ(words, c.words);
  }
}

TEST(Unicode, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string bytes;
    std::string decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain \u00e9\u20ac\U0010FFFF", "plain \u00e9\u20ac\U0010FFFF"},
      {"\x80", r},                          // lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF5\x80", r + r},
      {"\xE2\x82", r},         // truncated at the end: one replacement
      {"\xE2\x82x", r + "x"},  // the breaking byte starts again
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\U0001F600"},
      {"a\xFF\xFE"
       "b",
       "a" + r + r + "b"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded);
    EXPECT_EQ(count_scalars(c.bytes), count_scalars(c.decoded));
    EXPECT_EQ(cut_to_scalars(c.bytes, 1000), c.decoded);
  }
}

TEST(Unicode, CountsAndCutsScalarsNotBytes) {
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t keep;
    std::string cut;
  };
  const Case cases[] = {
      {"", 0, 5, ""},
      {"abc", 3, 0, ""},
      {"abc", 3, 3, "abc"},
      {"abc", 3, 2, "ab"},
      {"\u00e9\u00e9\u00e9", 3, 2, "\u00e9\u00e9"},
      {"a\U0001F600b", 3, 2, "a\U0001F600"},
      {"a\xE2\x82"
       "b",
       3, 2, "a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_scalars(c.text), c.count);
    EXPECT_EQ(cut_to_scalars(c.text, c.keep), c.cut);
  }
  // "Kelpa Timer on " is 15 characters, so at most 85 of a long name survive a cut to 100.
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\u00df";
  const std::string cut = cut_to_scalars("Kelpa Timer on " + name, 100);
  EXPECT_EQ(count_scalars(cut), 100u);
  EXPECT_EQ(cut, "Kelpa Timer on " + name.substr(0, 85 * 2));
}

TEST(Unicode, ControlCharactersAreCategoryCc) {
  const std::pair<std::string_view, bool> cases[] = {
      {"tok-en_1.~+/=", false},
      {"", false},
      {"tok\r\nX: y", true},
      {std::string_view("a\0b", 3), true},
      {"tab\t", true},
      {"\x7F", true},
      {"\u0085 next line", true},
      {"\u009F", true},
      {"\u00A0 no-break space", false},
      {"\u2028 line separator", false},
      {"\xC2", false},
  };
  for (const auto& [text, control] : cases) EXPECT_EQ(has_control_character(text), control) << text;
}

}  // namespace
}  // namespace kelpa::util
