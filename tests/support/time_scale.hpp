#pragma once
// Real-clock limits of the tests stretch on a busy machine by one setting: KELPA_TEST_TIME_SCALE
// (a number, 1 when unset or unreadable) multiplies every limit a test gives a wait for an event.
// A passing wait ends with its event, so only a failing one takes longer.

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace kelpa::testing {

inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("KELPA_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 1 && value <= 1000 ? value : 1.0;
  }();
  return scale;
}

// `limit` stretched by the time scale.
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(limit);
  return std::chrono::milliseconds(std::llround(ms.count() * time_scale()));
}

}  // namespace kelpa::testing
