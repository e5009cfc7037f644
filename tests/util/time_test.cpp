/*
 * Checks parse_date_time_ms, which reads an RFC 3339 date-time into milliseconds since the Unix
 * epoch and returns nullopt for any other text. Accepted forms include a lowercase or space
 * separator, offsets with '+', '-' or U+2212, and fractions of any length cut down to
 * milliseconds. A second of 60 reads as the first second of the next minute.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelpa::util {
namespace {

// Milliseconds from the epoch to the start of 2024 in UTC; most cases are stated relative to it.
constexpr std::int64_t t2024 = 1704067200000;  // 2024-01-01T00:00:00Z

TEST(DateTime, ReadsTheRuleForms) {
  struct Case {
    std::string text;
    std::int64_t ms;
  };
  // The offset is subtracted from the local time, so 01:30 at +01:30 is midnight UTC. Fractions
  // are truncated, not rounded: .1239 gives 123 and .999999999 gives 999. A second of 60 is taken
  // in any minute, so 12:34:60 reads as 12:35:00. Years 0000 to 9999 are allowed, and a -23:59
  // offset may carry the result past the end of 9999.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-01T00:00:00Z", t2024},
      {"2024-01-01t00:00:00z", t2024},
      {"2024-01-01 00:00:00z", t2024},
      {"2024-01-01T00:00:00+00:00", t2024},
      {"2024-01-01T00:00:00-00:00", t2024},
      {"2024-01-01T01:30:00+01:30", t2024},
      {"2023-12-31T22:00:00-02:00", t2024},
      {"2023-12-31T22:00:00\u221202:00", t2024},  // U+2212 MINUS SIGN
      {"2024-01-01T23:59:00+23:59", t2024},
      {"2024-01-01T00:00:00.5Z", t2024 + 500},
      {"2024-01-01T00:00:00.05Z", t2024 + 50},
      {"2024-01-01T00:00:00.123Z", t2024 + 123},
      {"2024-01-01T00:00:00.1239Z", t2024 + 123},
      {"2024-01-01T00:00:00.999999999Z", t2024 + 999},
      {"2024-01-01T00:00:00.123456789123456789123456789999Z",
       t2024 + 123},  // digits past the ninth ignored
      {"2024-01-01T00:00:00.000Z", t2024},
      {"2023-12-31T23:59:60Z", t2024},  // a leap second is the next minute's first second
      {"2023-12-31T23:59:60.250Z", t2024 + 250},
      {"2024-06-30T12:34:60Z", 1719750900000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2000-02-29T00:00:00Z", 951782400000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      {"9999-12-31T23:59:59-23:59", 253402300799000 + 86340000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date_time_ms(c.text), std::optional<std::int64_t>(c.ms));
  }
}

TEST(DateTime, RefusesEveryOtherForm) {
  // Refused forms include a missing seconds field or offset, a bare point or a comma fraction, and
  // text before or after. Also refused are offsets without a colon or two-digit parts, offsets of
  // 24 hours or more, other separators or signs, and fields out of range. Days past the month's
  // end, years not of four ASCII digits and a trailing NUL are refused too. 1900 is no leap year:
  // it divides by 100 but not by 400.
  const std::string cases[] = {
      "",
      "2024-01-01",
      "2024-01-01T00:00Z",      // no seconds
      "2024-01-01T00:00:00",    // no offset
      "2024-01-01T00:00:00.Z",  // point without digits
      "2024-01-01T00:00:00,5Z",
      "2024-01-01T00:00:00Z ",  // anything after the offset
      "2024-01-01T00:00:00+01:00Z",
      " 2024-01-01T00:00:00Z",
      "2024-01-01T00:00:00+0100",
      "2024-01-01T00:00:00+01",
      "2024-01-01T00:00:00+1:00",
      "2024-01-01T00:00:00+24:00",  // offset of a day or more
      "2024-01-01T00:00:00+01:60",
      "2024-01-01T00:00:00\u221201",
      "2024-01-01T00:00:00\xE2\x88Z",  // half a minus sign
      "2024-01-01T00:00:00\u2013"
      "01:00",  // en dash is no sign
      "2024-01-01T00:00:00UTC",
      "2024-01-01x00:00:00Z",
      "2024-01-01TT00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T00:60:00Z",
      "2024-01-01T00:00:61Z",
      "2024-01-01T0:00:00Z",
      "2024-1-01T00:00:00Z",
      "24-01-01T00:00:00Z",
      "+2024-01-01T00:00:00Z",
      "-2024-01-01T00:00:00Z",
      "12024-01-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-01-32T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024/01/01T00:00:00Z",
      "2024-01-01T00:00:00.-5Z",
      "2024-01-01T00:00:00.+5Z",
      "\uff12\uff10\uff12\uff14-01-01T00:00:00Z",  // full-width digits
      std::string("2024-01-01T00:00:00Z\0", 21),
      std::string(2000, '9'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_date_time_ms(text), std::nullopt);
  }
}

TEST(DateTime, ReadsAnyFractionLengthWithoutMisreading) {
  // Fraction lengths 1, 14, 27 and so on up to 391 must never round into the next second or
  // overflow. One nine gives 900 ms, two give 990, and three or more give 999.
  for (std::size_t digits = 1; digits <= 400; digits += 13) {
    const std::string text = "2024-01-01T00:00:00." + std::string(digits, '9') + "Z";
    SCOPED_TRACE(digits);
    const std::int64_t expected = digits == 1 ? 900 : digits == 2 ? 990 : 999;
    EXPECT_EQ(parse_date_time_ms(text), std::optional<std::int64_t>(t2024 + expected));
  }
}

}  // namespace
}  // namespace kelpa::util
