/*
 * Builds the unbuilt window definition for service-page web views: the user agent, the hooks tied
 * to the navigation rules, and popout geometry. The navigation and page-load hooks of one window
 * share one CurrentPagePath, so the navigation check sees the path the page-load hook last wrote.
 * Small helpers build the user agent, resolve compiled-in assets against the local origin, and
 * raise a window.
 */
#include "window/web_view_window.hpp"

#include <algorithm>

#include "shell/access_control.hpp"
#include "shell/windows.hpp"
#include "window/navigation_hooks.hpp"
#include "window/popouts.hpp"

namespace kelpa::window {
namespace {

// "0.4.0" → "0.4"; a version without a dot stays whole.
std::string_view major_minor(std::string_view version) {
  auto first = version.find('.');
  if (first == std::string_view::npos) return version;
  auto second = version.find('.', first + 1);
  // "1.2.3" gives "1.2". "1.2" has no second dot and stays whole.
  return second == std::string_view::npos ? version : version.substr(0, second);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto begin = text.find_first_not_of(kSpace);
  // Text made only of whitespace trims to empty. The user agent then starts with "KelpaDesktop/"
  // and no leading space.
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string web_view_user_agent(std::string_view engine_user_agent,
                                std::string_view program_version) {
  std::string agent(trim(engine_user_agent));
  if (!agent.empty()) agent += ' ';
  agent += "KelpaDesktop/";
  agent += major_minor(program_version);
  // CR and LF are removed after everything is appended, so a line break in the engine agent or in
  // the version cannot split the header.
  std::erase_if(agent, [](char c) { return c == '\r' || c == '\n'; });
  return agent;
}

std::expected<util::Url, std::string> local_asset_url(std::string_view relative) {
  // The origin gets a trailing slash so that `relative` resolves against the origin's root.
  auto root = util::parse_url(std::string(shell::kLocalOrigin) + "/");
  if (!root) return std::unexpected(root.error());
  return util::parse_url(relative, &*root);
}

std::string read_base_url(app::App& app) { return app::read_base_url(app.timer); }

void bring_forward(shell::Window& window) {
  // Each step is tried whatever the one before gave: a window that cannot say whether it is
  // minimised is still shown and focused.
  if (window.is_minimized().value_or(false)) (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

shell::WindowDefinition build_web_view_window(
    app::App& app, const std::string& label, const std::string& page,
    const std::optional<shell::PopoutFeatures>& features) {
  // Both hooks capture one shared path, which lives as long as either hook does. Each window built
  // here gets its own.
  auto current_page_path = std::make_shared<CurrentPagePath>();
  shell::WindowDefinition definition;
  definition.label = label;
  definition.url = page;
  definition.user_agent =
      web_view_user_agent(app.window_registry.engine_user_agent(), app.context.config.version);
  definition.drag_drop = false;
  definition.web_process = kServicePagesProcess;

  // The navigation, new-window and page-load rules of the service's pages.
  app::App* a = &app;
  definition.hooks.on_navigation = [a, label, current_page_path](const std::string& url) {
    return on_navigation(*a, label, *current_page_path, url);
  };
  definition.hooks.on_new_window = [a](const std::string& url, const shell::PopoutFeatures& asked) {
    return on_new_window_request(*a, url, asked);
  };
  definition.hooks.on_page_load = [current_page_path](const shell::PageLoadEvent& event) {
    remember_page_path(*current_page_path, event);
  };
  // Every download may go ahead; the desktop asks the user where to save it.
  definition.hooks.on_download = [](const shell::DownloadEvent&) { return true; };

  // The main window and the quick bar pass no features and get their geometry from the caller. A
  // popout takes only the position and size its page gave, while its opener is always copied.
  if (features) {
    if (features->position) definition.position = features->position;
    if (features->inner_size) definition.inner_size = features->inner_size;
    definition.opener = features->opener;
  }
  return definition;
}

}  // namespace kelpa::window
