#pragma once

// Unicode helpers over UTF-8 text. Invalid bytes never fail: they count as the U+FFFD that lossy
// decoding would put in their place, and they are never taken for white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::util {

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t scalar);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// The words of the text: maximal runs without Unicode White_Space, in order, never empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// The number of Unicode scalar values (each invalid sequence counts as one U+FFFD).
std::size_t count_scalars(std::string_view utf8);

// True when every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view bytes);

// The first max_scalars scalar values, always valid UTF-8 (invalid sequences become U+FFFD).
std::string cut_to_scalars(std::string_view utf8, std::size_t max_scalars);

// True when the text holds a control character (Unicode general category Cc: U+0000 to U+001F,
// U+007F to U+009F).
bool has_control_character(std::string_view utf8);

// The bytes as UTF-8 with each maximal invalid subpart replaced by one U+FFFD (the WHATWG decoder's
// rule).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace kelpa::util
