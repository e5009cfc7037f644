#pragma once
// The one builder behind the "main", "quickbar" and "popout-{n}" windows, and the small
// pieces every window of the service's pages shares.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/guarded.hpp"
#include "shell/web_view_hooks.hpp"
#include "shell/window.hpp"
#include "shell/window_definition.hpp"
#include "util/url.hpp"

namespace kelpa::window {

// The path of the page that most recently started loading in one web view; written by its
// page-load hook, read by its navigation hook. Empty at first.
using CurrentPagePath = app::Guarded<std::string>;

// The web process that the windows of the service's own pages (the main window, the quick bar)
// share, so that a user with both open pays for one.
inline constexpr const char* kServicePagesProcess = "service-pages";

// An unbuilt window for `label` opening on `page`: the program's user agent, the navigation,
// new-window, page-load and download hooks, the service pages' shared web process, and for
// popouts the position and inner size the page asked for. The caller sets title and sizes, and
// builds it.
shell::WindowDefinition build_web_view_window(app::App& app, const std::string& label,
                                              const std::string& page,
                                              const std::optional<shell::PopoutFeatures>& features);

// The engine's own user agent followed by " KelpaDesktop/{major.minor}", without CR or LF.
std::string web_view_user_agent(std::string_view engine_user_agent,
                                std::string_view program_version);

// `relative` resolved against the local origin of the compiled-in pages.
std::expected<util::Url, std::string> local_asset_url(std::string_view relative);

// Web views are always available on this desktop.
constexpr bool web_views_supported() { return true; }

// The server every window address is built on: a copy of the published "server".
std::string read_base_url(app::App& app);

// Un-minimises, shows and focuses the window; every failure is ignored.
void bring_forward(shell::Window& window);

}  // namespace kelpa::window
