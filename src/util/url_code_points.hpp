#pragma once
// UTF-8 to code points and back, as the URL parser reads and writes them.

#include <string>
#include <string_view>

namespace kelpa::util {

// UTF-8 to code points, each invalid sequence becoming one U+FFFD as the Encoding
// Standard's decoder does it (maximal subparts); a leading byte order mark is kept.
std::u32string utf8_to_code_points(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string code_points_to_utf8(std::u32string_view code_points);

}  // namespace kelpa::util
