#include "window/delayed_save.hpp"

#include "app/save_settings.hpp"
#include "runtime/runtime.hpp"

namespace kelpa::window {
namespace {

void wait_then_save(app::App& app, app::Guarded<std::optional<runtime::SteadyTime>>& due,
                    std::stop_token stop) {
  for (;;) {
    auto now = app.clock.steady_now();
    // Clearing the due time and deciding to save happen under one lock: a change that comes
    // after it finds no waiting task and starts its own.
    auto wait = due.with([now](std::optional<runtime::SteadyTime>& at) -> runtime::Millis {
      if (!at || now >= *at) {
        at.reset();
        return runtime::Millis{0};
      }
      return std::chrono::ceil<runtime::Millis>(*at - now);
    });
    if (wait.count() == 0) break;
    if (!runtime::sleep_for(app.clock, wait, stop)) return;
  }
  app::save_settings(app);
}

}  // namespace

void save_settings_later(app::App& app, app::Guarded<std::optional<runtime::SteadyTime>>& due) {
  auto at = app.clock.steady_now() + kGeometrySaveDelay;
  bool start = due.with([at](std::optional<runtime::SteadyTime>& d) {
    bool waiting = d.has_value();
    d = at;
    return !waiting;
  });
  if (!start) return;
  app::App* a = &app;
  auto* d = &due;
  if (!app.runtime.spawn([a, d](std::stop_token stop) { wait_then_save(*a, *d, stop); })) {
    due.set(std::nullopt);  // shutting down: no task runs any more
  }
}

}  // namespace kelpa::window
