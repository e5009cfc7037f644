#pragma once
// The popover by the tray: where and how large it is shown, the tray click, its upkeep, and
// the commands and window events that change it afterwards.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/window_operations.hpp"
#include "shell/window.hpp"
#include "shell/window_event.hpp"
#include "window/popover_placement.hpp"

namespace kelpa::window {

// Sizes the popover (unless mini), places it at its saved position when that still overlaps a
// monitor, else by the anchor, shows and focuses it, records "shown" and wakes the polling.
void show_popover(app::App& app, const app::PopoverAnchor& anchor);
// The tray icon's left click: show when hidden; hide when focused or blurred < 300 ms ago;
// otherwise focus.
void toggle_popover(app::App& app, const shell::ScreenRect& clicked);
// Every 2 s: a visible popover is brought back into its work area, and kept above while pinned.
void popover_upkeep(app::App& app);

// The saved height within its limits (at least 400 and at most the work area, which wins), else
// 560.
double popover_height(app::App& app, shell::Window& popover);
// The work area's height of the popover's monitor (else the primary one), logical pixels.
std::optional<double> work_area_height(shell::Window& popover);
// The outer size, or 340 × 560 at the window's scale when it cannot be read.
std::pair<std::uint32_t, std::uint32_t> popover_outer_size(shell::Window& popover);
// Every monitor in the desktop's order; empty when they cannot be read.
std::vector<MonitorRect> monitor_rects(shell::Window& window);

void hide(app::App& app);
void set_popover_shown(app::App& app, bool shown);
// The height applied, logical pixels: 48 while mini; else the request within the limits,
// stored and saved when `done`. With no popover the request comes back unchanged (a number
// that is not finite as NaN, which the command answers as null).
double resize_window(app::App& app, double height, bool done);
void set_mini(app::App& app, bool on);
// Sizes the popover 340 × h and refits it into its monitor's work area.
void apply_popover_height(app::App& app, shell::Window& popover, double h);
void set_popover_pinned(app::App& app, bool on);
// At start: a popover that is not mini takes the height its monitor allows.
void hold_popover_height(app::App& app);

shell::CloseDecision on_popover_window_event(app::App& app, shell::Window& window,
                                             const shell::WindowEvent& event);
// Stores "windowAt" after a move by the user (the window events leave out the results of the
// program's own moves) and saves it 600 ms after the last move.
void remember_popover_position(app::App& app, std::int32_t x, std::int32_t y);

}  // namespace kelpa::window
