/*
 * Routes a page's request for a new window: an in-app URL becomes a fresh popout built with
 * build_web_view_window, a URL with a listed outside scheme goes to the desktop's opener, and
 * every request is answered with a denial unless it opened a popout. Two values in app.timer are
 * shared across requests: popout_counter numbers the popouts, and popout_gesture holds the newest
 * gesture id that opened one. The number of open popouts is counted from the registry's labels.
 */
#include "window/popouts.hpp"

#include <array>

#include "platform/opener.hpp"
#include "rules/in_app_url.hpp"
#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "util/url.hpp"
#include "window/web_view_window.hpp"

namespace kelpa::window {
namespace {

// The parsed scheme must equal one of these exactly; a URL with any other scheme opens nothing.
constexpr std::array<std::string_view, 4> kOutsideSchemes{"tel", "http", "https", "mailto"};

std::size_t open_popouts(app::App& app) {
  std::size_t open = 0;
  for (const std::string& label : app.window_registry.labels())
    if (label.starts_with(shell::kPopoutLabelPrefix)) ++open;
  return open;
}

// One popout per press: a page that calls window.open in a loop from one click opens one.
bool takes_gesture(app::App& app, const std::optional<std::uint64_t>& gesture) {
  if (!gesture) return false;
  std::uint64_t last = app.timer.popout_gesture.load();
  // Only a gesture id greater than the stored one can win, so ids must grow. If another request
  // stores this id first, `last` becomes equal and the loop ends with false. For example, with 7
  // stored and gesture 8, 8 is stored and the result is true; a second request carrying 8 then
  // gets false.
  while (last < *gesture) {
    if (app.timer.popout_gesture.compare_exchange_weak(last, *gesture)) return true;
  }
  return false;
}

}  // namespace

std::string popout_label(std::uint64_t n) {
  return std::string(shell::kPopoutLabelPrefix) + std::to_string(n);
}

shell::NewWindowAnswer on_new_window_request(app::App& app, const std::string& url,
                                             const shell::PopoutFeatures& features) {
  auto parsed = util::parse_url(url);
  if (!parsed) return shell::NewWindowAnswer::deny();
  if (rules::is_in_app_url(*parsed, read_base_url(app))) {
    // The count is checked first, so a request refused for the limit never uses up its gesture.
    if (open_popouts(app) >= kMaxOpenPopouts || !takes_gesture(app, features.gesture)) {
      return shell::NewWindowAnswer::deny();
    }
    const std::uint64_t n = ++app.timer.popout_counter;
    // The engine loads the requested page into the new web view itself.
    shell::WindowDefinition definition =
        build_web_view_window(app, popout_label(n), "about:blank", features);
    definition.title = "Kelpa";
    auto built = app.window_registry.create(std::move(definition));
    if (!built) {
      app.report_failure("Kelpa Timer couldn't open a window: " + built.error());
      return shell::NewWindowAnswer::deny();
    }
    return shell::NewWindowAnswer::create(std::move(*built));
  }
  if (std::ranges::find(kOutsideSchemes, parsed->scheme()) != kOutsideSchemes.end()) {
    // One argument to the desktop's opener, never a shell.
    if (auto opened = app.opener.open_url(parsed->href()); !opened) {
      app.report_failure("Kelpa Timer couldn't open a link in the browser: " + opened.error());
    }
  }
  return shell::NewWindowAnswer::deny();
}

}  // namespace kelpa::window
