// links: kelpa_app
// The timer-view reader on any JSON text: never crashes, and every clock it reads gives a
// value that is neither negative nor NaN.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/clock_elapsed.hpp"
#include "app/timer_view.hpp"
#include "util/json.hpp"

namespace {

void check(const kelpa::app::Clock& clock, std::int64_t reference, std::int64_t now) {
  const double v = kelpa::app::clock_elapsed_ms(clock, reference, now);
  if (std::isnan(v) || v < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  std::int64_t reference = 0;
  std::int64_t now = 0;
  for (int i = 0; i < 8; ++i) {
    reference = static_cast<std::int64_t>(static_cast<std::uint64_t>(reference) << 8 | data[i]);
    now = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) << 8 | data[8 + i]);
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 16), size - 16);
  auto parsed = kelpa::util::parse_json_ordered(text);
  if (!parsed) return 0;
  auto view = kelpa::app::read_timer_view(*parsed);
  if (!view) return 0;
  check(view->today, reference, now);
  if (view->running) check(view->running->clock, reference, now);
  for (const auto& p : view->projects)
    if (p.month) check(p.month->tracked, reference, now);
  return 0;
}
