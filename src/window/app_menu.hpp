#pragma once
// The application menu's actions: the quick bar, and history, reload and zoom of the main
// window's web view.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "shell/window.hpp"
#include "shell/window_definition.hpp"

namespace kelpa::window {

inline constexpr std::string_view kMenuQuickBar = "menu-quick-bar";
inline constexpr std::string_view kMenuBack = "menu-back";
inline constexpr std::string_view kMenuForward = "menu-forward";
inline constexpr std::string_view kMenuReload = "menu-reload";
inline constexpr std::string_view kMenuZoomIn = "menu-zoom-in";
inline constexpr std::string_view kMenuZoomOut = "menu-zoom-out";
inline constexpr std::string_view kMenuZoomReset = "menu-zoom-reset";

inline constexpr double kZoomStep = 0.1;
inline constexpr double kLeastZoom = 0.5;
inline constexpr double kMostZoom = 3.0;

// The main window's menu (in its web view's context menu): the seven ids, with keyboard
// shortcuts for history, reload and zoom.
std::vector<shell::MenuEntry> main_window_menu();

// Carries out the item `id`; an id it does not know, or a main-window item while there is no
// main window, does nothing. A failed action is one line on standard error.
void handle_app_menu(app::App& app, std::string_view id);

// Steps the main view's zoom by `delta` within 0.5 and 3.0; 0 resets it to exactly 1.0. The
// factor is kept even when the web view refuses it.
std::expected<void, std::string> zoom_main_window(app::App& app, shell::Window& main, double delta);

}  // namespace kelpa::window
