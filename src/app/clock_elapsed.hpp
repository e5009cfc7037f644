#pragma once
// How far one of the timer's clocks has run at a given moment.

#include <cstdint>

#include "app/timer_view.hpp"

namespace kelpa::app {

// The value in milliseconds of `clock` at `now_ms`, given that it held its "ms" at
// `reference_ms` (the view's "asOf"). Never below 0 and never NaN; a "resetsAt"
// that does not read counts as absent.
double clock_elapsed_ms(const Clock& clock, std::int64_t reference_ms, std::int64_t now_ms);

}  // namespace kelpa::app
