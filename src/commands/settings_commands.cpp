/*
 * Applies the preference and navigation commands. Each setter writes `Settings` under its lock,
 * saves them, and then publishes the new value in the timer's snapshot, so the page only sees a
 * change that was stored. `set_shortcut` answers asynchronously from the registration callback: on
 * success it stores the new accelerator, and on failure it registers the previous one again. Links
 * and page paths must pass the in-app gates before anything opens.
 */
#include "commands/settings_commands.hpp"

#include "api/service_client.hpp"
#include "app/save_settings.hpp"
#include "app/start_plan.hpp"
#include "app/state_change.hpp"
#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "rules/in_app_url.hpp"
#include "rules/path_gate.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace kelpa::commands {
namespace {

// The one argument an open-at-login entry gets. `set_autostart` and `sync_open_at_login` both use
// it, so they write the same entry.
std::vector<std::string> launch_arguments() { return {std::string(app::kAutostartArgument)}; }

}  // namespace

void set_pinned(app::App& app, bool on) {
  // Stored, saved, applied to the window, then published, so the snapshot never shows a pin the
  // settings don't hold.
  app.timer.settings.with([on](app::Settings& s) { s.pinned = on; });
  app::save_settings(app);
  app.window_operations.set_popover_pinned(on);
  app::update_timer_state(app, [on](app::PublishedState& s) { s.snapshot.pinned = on; });
}

void set_notifications(app::App& app, bool on) {
  app.timer.settings.with([on](app::Settings& s) { s.notifications = on; });
  app::save_settings(app);
  app::update_timer_state(app, [on](app::PublishedState& s) { s.snapshot.notifications = on; });
}

std::expected<void, std::string> set_autostart(app::App& app, bool on) {
  auto changed = on ? app.autostart.enable(launch_arguments()) : app.autostart.disable();
  if (!changed) return std::unexpected(changed.error());
  // Publishes what the platform now reports. Only when that query fails does it fall back to the
  // requested value.
  const bool now_on = app.autostart.is_enabled().value_or(on);
  app::update_timer_state(app, [now_on](app::PublishedState& s) { s.snapshot.autostart = now_on; });
  return {};
}

void sync_open_at_login(app::App& app) {
  // The stored flag marks the rewrite as done, so every start after the first returns here.
  if (app.timer.settings.with([](app::Settings& s) { return s.autostart_args.has_value(); }))
    return;
  if (app.autostart.is_enabled().value_or(false)) {
    // Written over in one step, so a failed write never loses the entry.
    if (auto written = app.autostart.enable(launch_arguments()); !written) {
      app.report_failure("Kelpa Timer couldn't keep Open at login: " + written.error());
      return;
    }
  }
  // The flag is set even when no entry was enabled, since there is nothing to rewrite then.
  app.timer.settings.with([](app::Settings& s) { s.autostart_args = true; });
  app::save_settings(app);
}

void set_shortcut(app::App& app, const std::optional<std::string>& given,
                  std::function<void(std::expected<std::string, std::string>)> answer) {
  std::optional<std::string> chosen;
  // A missing, empty or all-white-space value is passed on as no choice; otherwise the trimmed
  // text is passed.
  if (given && !util::trim_white_space(*given).empty())
    chosen = std::string(util::trim_white_space(*given));
  const std::string accelerator = app::quick_bar_accelerator(chosen);
  // Read before registering, so that a failed registration can put back the accelerator in use.
  std::string previous =
      app.timer.state.with([](app::PublishedState& s) { return s.snapshot.shortcut.accelerator; });
  app.window_operations.register_quick_bar_shortcut(
      accelerator, [&app, accelerator, previous = std::move(previous),
                    answer = std::move(answer)](std::expected<void, std::string> registered) {
        // The newer registration sets and publishes what is in use.
        if (!registered && registered.error() == app::kShortcutSuperseded) {
          answer(std::unexpected(registered.error()));
          return;
        }
        // Any other failure registers the previous accelerator again. The page is answered with
        // the first problem whatever the second registration does.
        if (!registered) {
          app.window_operations.register_quick_bar_shortcut(
              previous, [&app, previous, problem = registered.error(),
                         answer](std::expected<void, std::string> again) {
                if (!again && again.error() == app::kShortcutSuperseded) {
                  answer(std::unexpected(problem));
                  return;
                }
                std::optional<std::string> again_problem;
                if (!again) again_problem = again.error();
                // If restoring also failed, the snapshot shows the previous accelerator together
                // with that second problem.
                app::update_timer_state(app, [&](app::PublishedState& s) {
                  s.snapshot.shortcut = app::ShortcutStatus{previous, again_problem};
                });
                answer(std::unexpected(problem));
              });
          return;
        }
        // The default accelerator is stored as no value, so the settings keep only a choice that
        // differs from it.
        app.timer.settings.with([&](app::Settings& s) {
          if (accelerator == app::kDefaultAccelerator)
            s.shortcut.reset();
          else
            s.shortcut = accelerator;
        });
        app::save_settings(app);
        app::update_timer_state(app, [&](app::PublishedState& s) {
          s.snapshot.shortcut = app::ShortcutStatus{accelerator, std::nullopt};
        });
        answer(accelerator);
      });
}

std::expected<void, std::string> open_link(app::App& app, const std::string& url) {
  // The allowed origin is the signed-in server, or `base_url` when there is none; links are judged
  // against it.
  const std::string trusted =
      api::signed_in_server(*app.timer.service).value_or(app.timer.base_url);
  auto parsed = util::parse_url(url);
  // An unparseable URL and an outside one get the same error, and neither is opened.
  if (!parsed || !rules::is_in_app_url(*parsed, trusted))
    return std::unexpected(std::string(kNotKelpaLink));
  return app.window_operations.open_external_link(url);
}

std::expected<void, std::string> open_notices(app::App& app) {
  auto folder = app.folders.resource_dir();
  if (!folder) return std::unexpected(folder.error());
  // Opened by its path as it is: no lossy text form in between.
  return app.opener.open_text_file(*folder / kNoticesFile, "Kelpa Timer: Licences");
}

std::expected<void, std::string> show_main(app::App& app, const std::string& path) {
  // The gate's cleaned path is what opens, never the given text.
  auto clean = rules::sanitize_in_app_path(path);
  if (!clean) return std::unexpected(std::string(kNotKelpaPage));
  app.window_operations.open_main_path(std::move(*clean));
  return {};
}

// Only wakes whatever waits on the timer's `wake`; nothing is read or changed here.
void timer_changed(app::App& app) { app.timer.wake.notify(); }

}  // namespace kelpa::commands
