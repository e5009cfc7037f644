#pragma once
// openbox (3.6), KWin (5.27) and mutter (43) move shown windows themselves — out of a new panel's
// way, back when it goes, to a place of their own — and GTK tells those moves as it tells a
// user's drag; their places were three times wrongly told apart by geometry. A move is the
// user's only while the user moves the window: a drag the program started, a pointer button held
// through the move, the window manager's own move mode (its grab of the pointer). openbox and
// KWin tell the window its new place only after the button came up, so the moves of the frame
// while it was held count too. Pinned by DesktopMoves.* and PanelProgramTest.*Move*. Remove this
// when the windows move to GTK 4, which tells no window its place.
//
// The decision itself is plain C++: the X11 side (x11/move_input) says what it saw.

namespace kelpa::platform::linux_desktop::desktop_moves {

// What the user was doing at one moment, as X11 tells it.
struct Input {
  // The program handed a press on the page's strip to the window manager (begin_move_drag), and
  // no pointer event has come to the window since (the manager holds the pointer while it moves).
  bool drag_begun = false;
  bool button_held = false;
  // Another client holds the pointer: the manager in its move mode (Alt+drag, keyboard move).
  bool manager_grab = false;

  bool any() const { return drag_begun || button_held || manager_grab; }
};

enum class Seen {
  // The manager moved the window's frame; the window itself may be told only later.
  frame_moved,
  // The window was told a place other than the last one it was told.
  new_place,
  // The window was told the place it had (a manager's last word at the end of a move).
  same_place,
};

// What has been seen since the window was last told a place.
struct State {
  bool user_moved_frame = false;
};

struct Decision {
  State next;
  // For a new place: the user's move, to be kept.
  bool users = false;
};

Decision decide(State state, Seen seen, Input input);

}  // namespace kelpa::platform::linux_desktop::desktop_moves
