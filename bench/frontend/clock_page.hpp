#pragma once
// The baseline page of the shown popover's idle figures, shared by the bench and the probe.

namespace kelpa::bench {

// As many live texts as the panel has while a timer runs (the header's clock and the running
// row's time), each rewritten once a second. Its script keeps its names to itself: the
// fixtures put in before it are page globals (one is named clock), and a clash would stop it
// at once, leaving an idle page as the baseline. It counts as ready once its clock has moved.
inline constexpr const char* kClockPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; background: #161216; color: #f3e9da; font: 19px sans-serif; }
  p { margin: 20px; font-variant-numeric: tabular-nums; }
</style></head><body><p id="clock">0:00:00</p><p>Running <span id="elapsed">0:00:00</span></p><script>
  (() => {
    const start = Date.now();
    const two = (n) => String(n).padStart(2, '0');
    const clock = document.getElementById('clock');
    const elapsed = document.getElementById('elapsed');
    setInterval(() => {
      const s = Math.floor((Date.now() - start) / 1000);
      const text = `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
      clock.textContent = text;
      elapsed.textContent = text;
    }, 1000);
  })();
</script></body></html>)";

}  // namespace kelpa::bench
