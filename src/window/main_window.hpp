#pragma once
// The "main" window with the service's web app: opened after a reachability probe, on the
// offline page while the service does not answer, with its frame remembered across runs.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "shell/window.hpp"
#include "shell/window_event.hpp"
#include "util/url.hpp"

namespace kelpa::window {

// Returns at once; show_main_task runs as a task.
void open_in_main_window(app::App& app, std::optional<std::string> url);

// Probes the target's origin, then builds, navigates or only brings forward the main window.
void show_main_task(app::App& app, std::optional<std::string> url);

// "{server}{path}" in the main window; none, or a text that makes no URL: the default page.
// The path must have passed the path gate already.
void open_main_path(app::App& app, std::optional<std::string> path);

// Shows an absolute URL in the main window; the error is the URL parser's text.
std::expected<void, std::string> open_external_link(app::App& app, const std::string& text);

// Builds the hidden, centred main window on `page`, with the remembered frame when it fits.
std::expected<std::shared_ptr<shell::Window>, std::string> build_main_window(
    app::App& app, const std::string& page);

// "offline.html?to={target}" on the local origin.
std::expected<util::Url, std::string> offline_page_url(const util::Url& target);

shell::CloseDecision on_main_window_event(app::App& app, shell::Window& window,
                                          const shell::WindowEvent& event);

// A service page the main window could not reach (the service went away since it opened, a
// reload while offline) gives way to the offline page, which retries it. False for any other
// page (not the service's).
bool show_offline_page_for(app::App& app, const std::string& failed_url);

// Stores the window's frame in "mainFrame" and saves it 600 ms after the last change.
void remember_main_frame(app::App& app, shell::Window& window);

}  // namespace kelpa::window
