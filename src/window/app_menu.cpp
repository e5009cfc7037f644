/*
 * Builds the main window's menu entries and carries out the one chosen. The quick bar opens
 * directly, while back, forward, reload and zoom act on the main window's web view, which is
 * looked up in the window registry on each call. Zoom goes through the shared factor in
 * app.timer.zoom, so the stored value and the view's value change together.
 */
#include "window/app_menu.hpp"

#include <algorithm>

#include "shell/window_labels.hpp"
#include "shell/windows.hpp"
#include "window/main_window.hpp"
#include "window/quick_bar.hpp"

namespace kelpa::window {

std::vector<shell::MenuEntry> main_window_menu() {
  return {
      {std::string(kMenuBack), "Back", {"Alt+Left"}},
      {std::string(kMenuForward), "Forward", {"Alt+Right"}},
      {std::string(kMenuReload), "Reload", {"Ctrl+r", "F5"}},
      {std::string(kMenuZoomIn), "Zoom In", {"Ctrl+plus", "Ctrl+equal", "Ctrl+KP_Add"}},
      {std::string(kMenuZoomOut), "Zoom Out", {"Ctrl+minus", "Ctrl+KP_Subtract"}},
      {std::string(kMenuZoomReset), "Actual Size", {"Ctrl+0", "Ctrl+KP_0"}},
      {std::string(kMenuQuickBar), "Quick Bar", {}},
  };
}

std::expected<void, std::string> zoom_main_window(app::App& app, shell::Window& main,
                                                  double delta) {
  // The lock is held while the view takes the factor, so two steps never cross.
  return app.timer.zoom.with([&](double& zoom) -> std::expected<void, std::string> {
    // Example: at 2.95, zoom in gives 3.05, which is clamped to 3.0. At 0.55, zoom out gives 0.45,
    // which is raised to 0.5. A delta of exactly 0 is the reset and is not clamped.
    zoom = delta == 0 ? 1.0 : std::min(std::max(zoom + delta, kLeastZoom), kMostZoom);
    return main.set_zoom(zoom);
  });
}

void handle_app_menu(app::App& app, std::string_view id) {
  if (id == kMenuQuickBar) {
    open_quick_bar(app);
    return;
  }
  auto main = app.window_registry.get(shell::kMainLabel);
  if (!main) return;
  shell::WindowResult<> done;
  if (id == kMenuBack)
    done = main->eval_script("history.back()");
  else if (id == kMenuForward)
    done = main->eval_script("history.forward()");
  else if (id == kMenuReload)
    done = main->reload();
  else if (id == kMenuZoomIn)
    done = zoom_main_window(app, *main, kZoomStep);
  else if (id == kMenuZoomOut)
    done = zoom_main_window(app, *main, -kZoomStep);
  else if (id == kMenuZoomReset)
    done = zoom_main_window(app, *main, 0);
  // The message names the raw menu id, such as "menu-reload", not the entry's label.
  if (!done) app.report_failure("Kelpa Timer couldn't do " + std::string(id) + ": " + done.error());
}

}  // namespace kelpa::window
