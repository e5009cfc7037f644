#pragma once
// The fake service's calendar: UTC days and instants, written as the service writes them.

#include <cstdint>
#include <string>

namespace kelpa::fake_service {

// UTC calendar arithmetic on days since 1970-01-01 and milliseconds since the Unix epoch.
inline constexpr std::int64_t minute = 60'000;
inline constexpr std::int64_t hour = 60 * minute;
inline constexpr std::int64_t day = 24 * hour;

std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t days_from_civil(int year, unsigned month, unsigned day_of_month);
std::string day_text(std::int64_t days);    // "2026-03-04"
std::string month_text(std::int64_t days);  // "2026-03"
int weekday(std::int64_t days);             // Monday is 0

// Instants as the service writes them: "2026-03-04T05:06:07.089Z".
std::string rfc3339(std::int64_t ms);

}  // namespace kelpa::fake_service
