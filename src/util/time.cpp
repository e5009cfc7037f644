/*
 * Parses a strict RFC 3339 date-time into Unix milliseconds. Reader holds the part of the text not
 * yet read. parse_date_time_ms takes the pieces in a fixed order: date, separator, time, optional
 * fraction, then offset. Any piece that fails returns nullopt at once, so whatever a failed read
 * has already consumed never matters. The date is checked against the calendar with std::chrono,
 * and the final at_end check refuses trailing text.
 */
#include "util/time.hpp"

#include <chrono>

namespace kelpa::util {
namespace {

// Consumes the text from the front, one expected piece at a time.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  // Exactly `count` ASCII digits as a number.
  std::optional<int> digits(std::size_t count) {
    // Nothing is consumed unless all `count` bytes are digits.
    if (rest_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(rest_[i])) return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(count);
    return value;
  }

  // Two digits no greater than `max`.
  std::optional<int> two_digits_up_to(int max) {
    const auto value = digits(2);
    if (!value || *value > max) return std::nullopt;
    return value;
  }

  bool take(std::string_view piece) {
    if (!rest_.starts_with(piece)) return false;
    rest_.remove_prefix(piece.size());
    return true;
  }

  bool take_any_of(std::string_view choices) {
    if (rest_.empty() || choices.find(rest_.front()) == std::string_view::npos) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // One or more digits; the first three give milliseconds, the rest are skipped.
  std::optional<int> fraction_ms() {
    if (rest_.empty() || !is_digit(rest_.front())) return std::nullopt;
    int ms = 0;
    std::size_t count = 0;
    for (; count < rest_.size() && is_digit(rest_[count]); ++count) {
      if (count < 3) ms = ms * 10 + (rest_[count] - '0');
    }
    for (std::size_t padding = count; padding < 3; ++padding) ms *= 10;
    rest_.remove_prefix(count);
    return ms;
  }

  bool at_end() const { return rest_.empty(); }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view rest_;
};

// Seconds east of UTC, or nullopt when no valid offset follows.
std::optional<int> read_offset_seconds(Reader& reader) {
  // "Z" or "z" means UTC.
  if (reader.take_any_of("Zz")) return 0;
  int sign = 0;
  if (reader.take("+"))
    sign = 1;
  else if (reader.take("-") || reader.take("\xE2\x88\x92"))
    sign = -1;
  else
    return std::nullopt;
  const auto hours = reader.two_digits_up_to(23);
  if (!hours || !reader.take(":")) return std::nullopt;
  const auto minutes = reader.two_digits_up_to(59);
  if (!minutes) return std::nullopt;
  // Example: "-05:30" gives -19800 seconds.
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<std::int64_t> parse_date_time_ms(std::string_view text) {
  Reader reader(text);
  const auto year = reader.digits(4);
  if (!year || !reader.take("-")) return std::nullopt;
  const auto month = reader.digits(2);
  if (!month || !reader.take("-")) return std::nullopt;
  const auto day = reader.digits(2);
  if (!day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // ok() refuses days that do not exist in that month, such as 2023-02-30, and months above 12.
  if (!date.ok()) return std::nullopt;

  if (!reader.take_any_of("Tt ")) return std::nullopt;
  const auto hour = reader.two_digits_up_to(23);
  if (!hour || !reader.take(":")) return std::nullopt;
  const auto minute = reader.two_digits_up_to(59);
  if (!minute || !reader.take(":")) return std::nullopt;
  // 60 is a leap second: counting it as a plain 60 gives the next minute's first second.
  const auto second = reader.two_digits_up_to(60);
  if (!second) return std::nullopt;
  int ms = 0;
  if (reader.take(".")) {
    const auto fraction = reader.fraction_ms();
    if (!fraction) return std::nullopt;
    ms = *fraction;
  }
  const auto offset = read_offset_seconds(reader);
  if (!offset || !reader.at_end()) return std::nullopt;

  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset is subtracted to reach UTC, so 2000-01-01T05:30:00+05:30 is 10957 days * 86400 =
  // 946684800 seconds. A leap second 23:59:60 adds up to the next day's 00:00:00.
  const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
  return seconds * 1000 + ms;
}

}  // namespace kelpa::util
