#pragma once
// Everything a window is created with. Defaults are those of a normal desktop window.

#include <optional>
#include <string>

#include "shell/geometry.hpp"
#include "shell/web_view_hooks.hpp"
#include "shell/window_event.hpp"

namespace kelpa::shell {

struct WindowSpec {
  std::string label;  // unique among the open windows: "popover", "main", "popout-3"...
  // The first page: an absolute URL ("https://…", "about:blank", or a compiled-in page
  // under the local origin "kelpa-app://localhost/…").
  std::string url;
  std::string title;

  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // outer position; none: the desktop chooses
  bool centered = false;

  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool transparent = false;  // the window and its web view
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focusable = true;
  // The engine's own handling of files dropped on the web view.
  bool drag_drop = true;

  // None: the engine's own user agent.
  std::optional<std::string> user_agent;
  std::optional<double> zoom;

  // Hooks left empty are not installed: the engine's default applies.
  WebViewHooks hooks;
  // Installed before the window can report anything.
  WindowEventHandler on_event;
  // The requesting web view of a popout (PopoutFeatures::opener), else none.
  std::shared_ptr<void> opener;
};

}  // namespace kelpa::shell
