/*
 * Opens and keeps the main window. A call spawns a task that only raises a live, online window
 * when no URL is asked for. Otherwise the task probes the target's service, picks the target or
 * the offline page, and builds the window or navigates the existing one. The built window hides
 * instead of closing, records its frame on each move and resize for a delayed save, and swaps a
 * failed load of a service page for the offline page. app.timer.main_offline is shared by the
 * opening task, the load-failure handler and the navigation hook.
 */
#include "window/main_window.hpp"

#include <vector>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "rules/main_window_target.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "util/form_urlencoded.hpp"
#include "window/app_menu.hpp"
#include "window/delayed_save.hpp"
#include "window/main_frame.hpp"
#include "window/web_view_window.hpp"

namespace kelpa::window {
namespace {

constexpr std::chrono::milliseconds kProbeTimeLimit{5000};

// Any answer, whatever its status, means the service is there.
bool service_answers(app::App& app, const util::Url& target) {
  // With no service client nothing can be probed, so the target counts as unreachable and the
  // offline page is shown.
  if (!app.timer.service) return false;
  api::HttpRequest probe;
  // Only the origin is kept: a target on /focus?x is probed at the same scheme and host with path
  // /api/health.
  probe.url = target.origin() + "/api/health";
  probe.time_limit = kProbeTimeLimit;
  return app.timer.service->http().send(probe).has_value();
}

// Returns an empty list when the monitors can't be read, which makes main_frame_fits refuse every
// frame.
std::vector<shell::PhysicalRect> work_areas(shell::Window& window) {
  std::vector<shell::PhysicalRect> areas;
  auto monitors = window.available_monitors();
  if (!monitors) return areas;
  for (const auto& m : *monitors) areas.push_back(m.work_area);
  return areas;
}

}  // namespace

void open_in_main_window(app::App& app, std::optional<std::string> url) {
  if (!web_views_supported()) return;
  app::App* a = &app;
  // Refused only once shutdown began, when nothing is opened any more.
  (void)app.runtime.spawn([a, url = std::move(url)](std::stop_token) { show_main_task(*a, url); });
}

void show_main_task(app::App& app, std::optional<std::string> url) {
  auto existing = app.window_registry.get(shell::kMainLabel);
  // Fast path: a window that exists, was online at the last check and gets no URL is only raised,
  // with no probe.
  if (existing && !app.timer.main_offline.load() && !url) {
    bring_forward(*existing);
    return;
  }
  std::string server = read_base_url(app);
  auto asked = util::parse_url(url ? *url : server + "/focus");
  if (!asked) return;
  // A caller's URL is rewritten by main_window_target against the server base; the default /focus
  // page is used as parsed.
  util::Url target = url ? rules::main_window_target(*asked, server) : *asked;
  bool reachable = service_answers(app, target);
  // Recorded before anything loads, because the navigation hook reads this flag to send in-app
  // pages back through this routine.
  app.timer.main_offline.exchange(!reachable);
  std::string page;
  if (reachable) {
    page = target.href();
  } else {
    auto offline = offline_page_url(target);
    if (!offline) return;
    page = offline->href();
  }
  std::shared_ptr<shell::Window> window = existing;
  std::optional<std::string> build_error;
  bool built = false;
  if (!existing) {
    auto made = build_main_window(app, page);
    if (made) {
      window = *made;
      built = true;
    } else {
      // The registry is asked again after a failed build. If it holds a main window anyway, that
      // window is used and the build error goes unreported.
      build_error = made.error();
      window = app.window_registry.get(shell::kMainLabel);
    }
  }
  if (!window) {
    if (build_error) app.report_failure("Kelpa Timer couldn't open its window: " + *build_error);
    return;
  }
  // A freshly built window already loads `page`, and an existing one is navigated. A window found
  // only after a failed build is navigated just when a URL was asked for.
  if (!built && (existing || url)) {
    if (auto went = window->navigate(page); !went) {
      app.report_failure("Kelpa Timer couldn't open " + target.href() + ": " + went.error());
    }
  }
  bring_forward(*window);
}

void open_main_path(app::App& app, std::optional<std::string> path) {
  std::optional<std::string> url;
  if (path) {
    auto parsed = util::parse_url(read_base_url(app) + *path);
    if (parsed) url = parsed->href();
  }
  open_in_main_window(app, std::move(url));
}

std::expected<void, std::string> open_external_link(app::App& app, const std::string& text) {
  auto parsed = util::parse_url(text);
  if (!parsed) return std::unexpected(parsed.error());
  open_in_main_window(app, parsed->href());
  return {};
}

std::expected<util::Url, std::string> offline_page_url(const util::Url& target) {
  return local_asset_url("offline.html?" +
                         util::serialize_form_urlencoded({{"to", target.href()}}));
}

std::expected<std::shared_ptr<shell::Window>, std::string> build_main_window(
    app::App& app, const std::string& page) {
  shell::WindowDefinition definition =
      build_web_view_window(app, std::string(shell::kMainLabel), page, std::nullopt);
  definition.title = "Kelpa";
  definition.inner_size = shell::LogicalSize{1200, 820};
  definition.min_inner_size = shell::LogicalSize{720, 520};
  definition.skip_taskbar = false;
  // The window starts hidden and centred, and the remembered frame, when it fits, is applied
  // before it is brought forward.
  definition.visible = false;
  definition.centered = true;
  definition.menu = main_window_menu();
  auto made = app.window_registry.create(std::move(definition));
  if (!made) return std::unexpected(made.error());
  shell::Window& window = **made;
  auto frame = app.timer.settings.with([](app::Settings& s) { return s.main_frame; });
  if (frame && frame->width != 0 && frame->height != 0 &&
      main_frame_fits(*frame, work_areas(window))) {
    // A frame the desktop will not take leaves the centred one; nothing to report.
    (void)window.set_size(shell::PhysicalSize{frame->width, frame->height});
    (void)window.set_position(shell::PhysicalPosition{frame->x, frame->y});
  }
  app::App* a = &app;
  window.set_event_handler([a](shell::Window& w, const shell::WindowEvent& event) {
    return on_main_window_event(*a, w, event);
  });
  return made;
}

shell::CloseDecision on_main_window_event(app::App& app, shell::Window& window,
                                          const shell::WindowEvent& event) {
  if (std::holds_alternative<shell::window_event::CloseRequested>(event)) {
    // The window stays for the next opening; a failed hide leaves it on screen, no worse.
    (void)window.hide();
    return shell::CloseDecision::prevent;
  }
  if (std::holds_alternative<shell::window_event::Moved>(event) ||
      std::holds_alternative<shell::window_event::Resized>(event)) {
    remember_main_frame(app, window);
  }
  if (const auto* failed = std::get_if<shell::window_event::LoadFailed>(&event)) {
    return show_offline_page_for(app, failed->url) ? shell::CloseDecision::prevent
                                                   : shell::CloseDecision::allow;
  }
  return shell::CloseDecision::allow;
}

bool show_offline_page_for(app::App& app, const std::string& failed_url) {
  // Only the service's own pages: the offline page says the service is out of reach, and the
  // sign-in's loopback answer, once its listener has closed, is no sign of that.
  auto failed = util::parse_url(failed_url);
  auto server = util::parse_url(read_base_url(app));
  // A non-HTTP scheme, or any origin other than the base URL's such as a loopback listener,
  // returns false and leaves main_offline untouched.
  if (!failed || !server || (failed->scheme() != "http" && failed->scheme() != "https") ||
      failed->origin() != server->origin()) {
    return false;
  }
  auto offline = offline_page_url(*failed);
  if (!offline) return false;
  // Set first, so that later in-app navigations in the main window are routed through the opening
  // routine, which probes again.
  app.timer.main_offline.store(true);
  // After the engine is done with the failed load.
  app.ui.post([&app, page = offline->href(), failed_url] {
    auto window = app.window_registry.get(shell::kMainLabel);
    if (!window) return;
    if (auto went = window->navigate(page); !went) {
      app.report_failure("Kelpa Timer couldn't open " + failed_url + ": " + went.error());
    }
  });
  return true;
}

void remember_main_frame(app::App& app, shell::Window& window) {
  // A minimized window is skipped so its position and size never replace the last usable frame; a
  // failed query counts as not minimized.
  if (window.is_minimized().value_or(false)) return;
  auto position = window.outer_position();
  auto size = window.inner_size();
  if (!position || !size || size->width == 0 || size->height == 0) return;
  app::MainFrame frame{position->x, position->y, size->width, size->height};
  app.timer.settings.with([&frame](app::Settings& s) { s.main_frame = frame; });
  // The generation is bumped on every record. save_settings_later only pushes the due time back,
  // so one waiting task serves a whole burst.
  app.timer.main_frame_save_generation.fetch_add(1);
  save_settings_later(app, app.timer.main_frame_save_due);
}

}  // namespace kelpa::window
