#pragma once
// The hooks every web view of the service's pages gets from build_web_view_window.

#include <string>

#include "app/app.hpp"
#include "shell/web_view_hooks.hpp"
#include "window/web_view_window.hpp"

namespace kelpa::window {

// Decides every navigation of the web view labelled `label`, of its top frame and its sub-frames,
// redirects included: true lets the URL load.
bool on_navigation(app::App& app, const std::string& label, CurrentPagePath& current_page_path,
                   const std::string& url);

// Keeps the address of the page that starts loading; the navigation rule reads its path, and
// whether it is the service's, when the web view cannot report its own.
void remember_page_path(CurrentPagePath& current_page_path, const shell::PageLoadEvent& event);

}  // namespace kelpa::window
