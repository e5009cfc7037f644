#pragma once
// Everything a window is created with. Defaults are those of a normal desktop window.

#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.hpp"
#include "shell/web_view_hooks.hpp"
#include "shell/window_event.hpp"

namespace kelpa::shell {

// An item of a window's own menu: chosen from the web view's context menu or with one of its
// keys, it sends its id to the application's menu handler. A key is the modifiers "Ctrl",
// "Alt", "Shift" and then an X key name, joined by "+": "Alt+Left", "Ctrl+r", "Ctrl+plus", "F5".
struct MenuEntry {
  std::string id;
  std::string label;
  std::vector<std::string> keys;
  bool operator==(const MenuEntry&) const = default;
};

struct WindowDefinition {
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

  // Style sheet added to the page when the desktop draws no transparency (no compositing
  // manager), so a transparent window still looks whole there.
  std::string style_when_opaque;
  // Offered in the web view's context menu, each with its keys.
  std::vector<MenuEntry> menu;

  // Hooks left empty are not installed: the engine's default applies.
  WebViewHooks hooks;
  // Installed before the window can report anything.
  WindowEventHandler on_event;
  // The requesting web view of a popout (PopoutFeatures::opener), else none.
  std::shared_ptr<void> opener;
  // Windows that name the same process share one web process; empty: a process of its own.
  // Only for pages of one origin: a window with the local commands never shares.
  std::string web_process;
};

}  // namespace kelpa::shell
