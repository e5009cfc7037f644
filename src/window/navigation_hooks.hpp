#pragma once
// The hooks every web view of the service's pages gets from build_web_view_window.

#include <string>

#include "app/app.hpp"
#include "shell/web_view_hooks.hpp"
#include "window/web_view_window.hpp"

namespace kelpa::window {

// Decides every navigation of the web view labelled `label`: true lets the URL load.
bool on_navigation(app::App& app, const std::string& label, CurrentPagePath& current_page_path,
                   const std::string& url);

// Decides a page's request to open a new window.
shell::NewWindowAnswer on_new_window_request(app::App& app, const std::string& url,
                                             const shell::PopoutFeatures& features);

// Keeps the path of the page that starts loading.
void remember_page_path(CurrentPagePath& current_page_path, const shell::PageLoadEvent& event);

}  // namespace kelpa::window
