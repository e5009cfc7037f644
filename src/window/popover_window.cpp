#include "window/popover_window.hpp"

#include "shell/access_control.hpp"

namespace kelpa::window {

shell::WindowDefinition popover_window_definition(const app::WindowConfig& config, double height,
                                                  bool pinned) {
  shell::WindowDefinition definition;
  definition.label = config.label;
  definition.url = std::string(shell::kLocalOrigin) + "/" + config.url;
  definition.title = config.title;
  definition.inner_size = shell::LogicalSize{kPopoverWidth, height};
  definition.visible = config.visible;
  definition.focused = config.focus;
  definition.focusable = config.focusable;
  definition.decorations = config.decorations;
  definition.transparent = true;
  definition.shadow = false;
  // A stored "pinned" false holds from the start, not only after the next change.
  definition.always_on_top = config.always_on_top && pinned;
  definition.visible_on_all_workspaces = config.visible_on_all_workspaces && pinned;
  definition.skip_taskbar = config.skip_taskbar;
  definition.resizable = config.resizable;
  definition.maximizable = config.maximizable;
  definition.minimizable = config.minimizable;
  definition.closable = config.closable;
  definition.user_agent = config.user_agent;
  // The popover shows only its compiled-in pages; a dropped link must not replace them.
  definition.drag_drop = false;
  // Without a compositing manager the rounded corners would show black: draw the card square.
  definition.style_when_opaque =
      ".window, .mini { border-radius: 0 !important; --inner-radius: 0px !important; }";
  return definition;
}

}  // namespace kelpa::window
