/*
 * Provides UTF-8 helpers built on decode_at, which reads either one scalar or one maximal invalid
 * subpart at a position. Every function walks the text one step at a time, so invalid bytes are
 * grouped the same way everywhere. Each invalid run counts as one scalar, becomes one U+FFFD, and
 * is never white space. Trimming and splitting return views into the input, while cutting and
 * lossy decoding build new strings with replacements. has_control_character scans raw bytes
 * instead of steps.
 */
#include "util/unicode.hpp"

#include <cstdint>

namespace kelpa::util {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of decoding at `at`: a scalar and its byte length, or (valid == false) the length of the
// maximal invalid subpart that one U+FFFD replaces.
struct Step {
  char32_t scalar;
  std::size_t length;
  bool valid;
};

// Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are a one-byte invalid step.
Step decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuations = 0;
  char32_t scalar = 0;
  // The first continuation byte's range shuts out overlong forms, surrogates and values past
  // U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < continuations; ++i) {
    // A sequence cut off by the end of text is one invalid step covering the bytes seen so far.
    // Example: a trailing E2 82 gives one U+FFFD of length 2.
    if (at + length >= text.size()) return {0, length, false};
    const auto byte = static_cast<std::uint8_t>(text[at + length]);
    // The offending byte is not included in the step, so the next step reads it as a lead.
    // Example: E2 41 gives U+FFFD and then "A".
    if (byte < low || byte > high) return {0, length, false};
    low = 0x80;
    high = 0xBF;
    scalar = (scalar << 6) | (byte & 0x3F);
    ++length;
  }
  return {scalar, length, true};
}

bool is_white_space_step(const Step& step) { return step.valid && is_white_space(step.scalar); }

// Appends the step's own bytes when valid, U+FFFD otherwise.
void append_step(std::string& out, std::string_view text, std::size_t at, const Step& step) {
  if (step.valid)
    out.append(text.substr(at, step.length));
  else
    out.append(kReplacementCharacter);
}

}  // namespace

bool is_white_space(char32_t scalar) {
  switch (scalar) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return scalar >= 0x2000 && scalar <= 0x200A;
  }
}

// begin stays at text.size() until a non-space step is found. end moves past the last such step,
// so invalid bytes are kept inside the result.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Step step = decode_at(text, at);
    if (!is_white_space_step(step)) {
      if (begin == text.size()) begin = at;
      end = at + step.length;
    }
    at += step.length;
  }
  // The text is all white space, or empty; the result is an empty view at the text's end.
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_begin = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const Step step = decode_at(text, at);
    const bool space = is_white_space_step(step);
    // A word ends at the first white space after it. Runs of white space produce no empty words.
    if (space && in_word) words.push_back(text.substr(word_begin, at - word_begin));
    if (!space && !in_word) word_begin = at;
    in_word = !space;
    at += step.length;
  }
  if (in_word) words.push_back(text.substr(word_begin));
  return words;
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t count = 0;
  // Each invalid subpart counts once, matching the U+FFFD that cut_to_scalars would put in its
  // place.
  for (std::size_t at = 0; at < utf8.size(); ++count) at += decode_at(utf8, at).length;
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = decode_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// max_scalars counts steps, so an invalid subpart uses one of them and comes out as U+FFFD.
std::string cut_to_scalars(std::string_view utf8, std::size_t max_scalars) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t count = 0; count < max_scalars && at < utf8.size(); ++count) {
    const Step step = decode_at(utf8, at);
    append_step(out, utf8, at, step);
    at += step.length;
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Each step consumes at least one byte, so the byte count is enough steps to cover the whole
  // text.
  return cut_to_scalars(bytes, bytes.size());
}

bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Raw bytes are tested, so control bytes are found even inside invalid UTF-8. DEL (0x7F)
    // counts as a control.
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace kelpa::util
