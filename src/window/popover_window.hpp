#pragma once
// The popover's window definition as start-up creates it.

#include "app/app_config.hpp"
#include "shell/window_definition.hpp"

namespace kelpa::window {

inline constexpr double kPopoverWidth = 340;

// The configured "popover" definition: transparent, no shadow, `height` high, drops off, and
// always-on-top and visible-on-all-workspaces following `pinned`.
shell::WindowDefinition popover_window_definition(const app::WindowConfig& config, double height,
                                                  bool pinned);

}  // namespace kelpa::window
