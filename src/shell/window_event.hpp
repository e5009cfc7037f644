#pragma once
// Events a window reports to its handler, on the UI thread.

#include <functional>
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
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                 window_event::Focused, window_event::ScaleFactorChanged, window_event::Destroyed>;

// Only meaningful for CloseRequested: `prevent` keeps the window open (the handler usually
// hides it instead). Every other event ignores the answer.
enum class CloseDecision { allow, prevent };

using WindowEventHandler = std::function<CloseDecision(Window& window, const WindowEvent& event)>;

}  // namespace kelpa::shell
