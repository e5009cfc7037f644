/*
 * Routes a "kelpa:" link. Host "quick-bar" opens the quick bar, and host "open" sends its first
 * "path" query value through the path gate to the main window. Every other link is dropped.
 */
#include "window/deep_link.hpp"

#include "rules/path_gate.hpp"
#include "util/url.hpp"
#include "window/main_window.hpp"
#include "window/quick_bar.hpp"

namespace kelpa::window {

void handle_deep_link(app::App& app, const std::string& url) {
  auto parsed = util::parse_url(url);
  if (!parsed || parsed->scheme() != "kelpa") return;
  if (parsed->host() == "quick-bar") {
    open_quick_bar(app);
    return;
  }
  if (parsed->host() != "open") return;
  auto asked = util::first_query_value(*parsed, "path");
  if (!asked) return;
  if (auto path = rules::sanitize_in_app_path(*asked)) open_main_path(app, std::move(*path));
}

}  // namespace kelpa::window
