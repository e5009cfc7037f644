#pragma once
// Events a window reports to its handler, on the UI thread.

#include <functional>
#include <string>
#include <variant>

#include "shell/geometry.hpp"

namespace kelpa::shell {

class Window;

namespace window_event {
struct Moved {
  PhysicalPosition position;  // the new outer position
};
struct Resized {
  PhysicalSize inner_size;
};
struct CloseRequested {};
struct Focused {
  bool focused;  // false: the window lost the keyboard focus
};
struct ScaleFactorChanged {
  double scale_factor;
};
struct Destroyed {};
struct LoadFailed {
  std::string url;  // the top frame's page that could not be reached (not a stopped load)
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                 window_event::Focused, window_event::ScaleFactorChanged, window_event::Destroyed,
                 window_event::LoadFailed>;

// Only meaningful for CloseRequested, where `prevent` keeps the window open (the handler usually
// hides it instead), and for LoadFailed, where `prevent` says the handler shows a page of its own
// in place of the engine's error text. Every other event ignores the answer.
enum class CloseDecision { allow, prevent };

using WindowEventHandler = std::function<CloseDecision(Window& window, const WindowEvent& event)>;

}  // namespace kelpa::shell
