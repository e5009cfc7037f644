/*
 * Converts between day counts since 1970-01-01 and proleptic Gregorian dates, and formats days,
 * months, weekdays and millisecond instants as text, flooring so that instants before 1970 land on
 * the right day.
 */
#include "support/fake_service/calendar.hpp"

#include <cstdio>

namespace kelpa::fake_service {

namespace {

struct Civil {
  int year;
  unsigned month, day;
};

// Days since 1970-01-01 to a calendar date and back (proleptic Gregorian).
Civil civil_from_days(std::int64_t z) {
  // Moves the count to an epoch on a March 1, so each year's leap day falls at its end; an era is
  // 400 years of 146097 days.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

}  // namespace

std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, matching the March-based year
  // below.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string day_text(std::int64_t days) {
  const Civil c = civil_from_days(days);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", c.year, c.month, c.day);
  return text;
}

std::string month_text(std::int64_t days) { return day_text(days).substr(0, 7); }

// Day 0 gives 3 and day −1 gives 2; adding 7 keeps negative remainders in range.
int weekday(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // floor_div(−1, 1000) is −1, not 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string rfc3339(std::int64_t ms) {
  const std::int64_t days = floor_div(ms, day);
  // For ms = −1 this gives day −1 and an in_day one millisecond short of a day, so the result is
  // 1969-12-31T23:59:59.999Z.
  const std::int64_t in_day = ms - days * day;
  char text[40];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d.%03dZ", day_text(days).c_str(),
                static_cast<int>(in_day / hour), static_cast<int>(in_day % hour / minute),
                static_cast<int>(in_day % minute / 1000), static_cast<int>(in_day % 1000));
  return text;
}

}  // namespace kelpa::fake_service
