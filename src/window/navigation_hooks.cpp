#include "window/navigation_hooks.hpp"

#include "auth/google_hand_off.hpp"
#include "platform/opener.hpp"
#include "rules/frame_origins.hpp"
#include "rules/in_app_url.hpp"
#include "rules/main_window_target.hpp"
#include "rules/navigation.hpp"
#include "runtime/runtime.hpp"
#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "util/url.hpp"

namespace kelpa::window {
namespace {

bool is_quick_bar_page(std::string_view path) { return path == "/quick" || path == "/quick/"; }

// The page the web view shows now: its committed URL, else the one that last started loading.
std::string current_page(app::App& app, const std::string& label,
                         CurrentPagePath& current_page_path) {
  if (auto window = app.window_registry.get(label)) {
    if (auto url = window->url(); url && !url->empty()) return *url;
  }
  return current_page_path.copy();
}

void open_outside(app::App& app, const util::Url& url) {
  // One argument to the desktop's opener, never a shell.
  if (auto opened = app.opener.open_url(url.href()); !opened) {
    app.report_failure("Kelpa Timer couldn't open a link in the browser: " + opened.error());
  }
}

// The rules that depend on which window navigates; true when they already refused.
bool refused_by_window(app::App& app, const std::string& label, const util::Url& url,
                       const std::string& text, const std::string& base) {
  if (label == shell::kMainLabel) {
    const bool rewritten = rules::main_window_target(url, base).href() != url.href();
    if (rewritten || (app.timer.main_offline.load() && rules::is_in_app_url(url, base))) {
      // The opening routine applies the rewrite, probes the service and navigates.
      app.window_operations.open_in_main_window(text);
      return true;
    }
  } else if (label == shell::kQuickBarLabel) {
    if (rules::is_in_app_url(url, base) && !is_quick_bar_page(url.path())) {
      auto bar = app.window_registry.get(shell::kQuickBarLabel);
      const bool visible = bar && bar->is_visible().value_or(false);
      app.timer.quick_bar_reload.store(true);
      if (visible) {
        (void)bar->hide();  // a bar that cannot hide still hands the page to the main window
        app.window_operations.open_in_main_window(text);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool on_navigation(app::App& app, const std::string& label, CurrentPagePath& current_page_path,
                   const std::string& text) {
  auto url = util::parse_url(text);
  if (!url) return false;
  const std::string base = read_base_url(app);
  if (refused_by_window(app, label, *url, text, base)) return false;
  if (rules::is_offline_page(*url)) return true;

  const std::optional<app::SignInRedirect> redirect = app.timer.sign_in_redirect.copy();
  const std::optional<std::string> code = app.timer.hand_off_code.copy();
  const std::string page = current_page(app, label, current_page_path);
  auto page_url = util::parse_url(page);
  const std::string page_path = page_url ? page_url->path() : std::string();
  rules::NavigationContext context{
      .base = base,
      .frame_origins = rules::load_frame_origins(),
      .page_path = page_path,
      .page_in_app = page_url && rules::is_in_app_url(*page_url, base),
      .sign_in_callback = redirect ? std::optional<std::string_view>(redirect->url) : std::nullopt,
      .hand_off_code = code ? std::optional<std::string_view>(*code) : std::nullopt,
  };

  switch (rules::classify_navigation(*url, context)) {
    case rules::NavigationDecision::allow:
      // Each hand-off code admits one navigation.
      if (rules::is_desktop_hand_off_path(*url, base)) app.timer.hand_off_code.set(std::nullopt);
      return true;
    case rules::NavigationDecision::open_externally:
      open_outside(app, *url);
      return false;
    case rules::NavigationDecision::block:
      return false;
    case rules::NavigationDecision::google_hand_off: {
      // From any window that got this far (the quick bar refused its own above): the sign-in
      // is done in the browser and ends in the main window.
      app::App* a = &app;
      // Refused only once shutdown began.
      (void)app.runtime.spawn_dedicated([a, next = rules::next_target_path(*url)](std::stop_token) {
        auth::google_sign_in_handoff(*a, next);
      });
      return false;
    }
  }
  return false;
}

void remember_page_path(CurrentPagePath& current_page_path, const shell::PageLoadEvent& event) {
  if (event.phase == shell::PageLoadPhase::started) current_page_path.set(event.url);
}

}  // namespace kelpa::window
