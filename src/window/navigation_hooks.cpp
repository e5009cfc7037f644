#include "window/navigation_hooks.hpp"

#include "util/url.hpp"

namespace kelpa::window {

// Interim rules until the navigation and new-window rules are built: every navigation loads,
// no page opens a window.
bool on_navigation(app::App&, const std::string&, CurrentPagePath&, const std::string&) {
  return true;
}

shell::NewWindowAnswer on_new_window_request(app::App&, const std::string&,
                                             const shell::PopoutFeatures&) {
  return shell::NewWindowAnswer::deny();
}

void remember_page_path(CurrentPagePath& current_page_path, const shell::PageLoadEvent& event) {
  if (event.phase != shell::PageLoadPhase::started) return;
  auto url = util::parse_url(event.url);
  if (url) current_page_path.set(url->path());
}

}  // namespace kelpa::window
