#pragma once
// What X11 tells of the user's moving a window, for desktop_moves' decision: the pointer's
// buttons and the window manager's grab when the window is moved, and the moves of the frame a
// reparenting manager (openbox 3.6, KWin 5.27, mutter 43) keeps the window in, which openbox and
// KWin make while the button is held and tell the window only after it came up. Pinned by
// PanelProgramTest.*Move* and WindowsProgramTest.*Moved*. Remove this when the windows move to
// GTK 4, which tells no window its place.

#include <gtk/gtk.h>

#include <functional>

#include "platform/linux/x11/desktop_moves.hpp"

namespace kelpa::platform::linux_desktop::user_moves {

// The owner of "is this move of one window the user's?". UI thread only.
class UserMoves {
 public:
  UserMoves() = default;
  ~UserMoves();
  UserMoves(const UserMoves&) = delete;
  UserMoves& operator=(const UserMoves&) = delete;

  // The window is on screen: its frame, if a manager gave it one, is watched from now on.
  void mapped(GtkWindow* window);
  void unmapped();
  // The program handed the pointer's press to the manager's move (gtk_window_begin_move_drag).
  void drag_begun() { drag_begun_ = true; }
  // A pointer event came to the window: no manager holds the pointer for a move now.
  void pointer_came() { drag_begun_ = false; }
  // The window was told its place; `new_place` when it differs from the last one told. True
  // when the place is the user's.
  bool told(GtkWindow* window, bool new_place);

 private:
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer data);
  desktop_moves::Input input_now(GtkWindow* window) const;

  desktop_moves::State state_;
  bool drag_begun_ = false;
  GtkWindow* window_ = nullptr;
  // The manager's frame (an X11 window id), or 0; where it last was.
  unsigned long frame_ = 0;
  int frame_x_ = 0;
  int frame_y_ = 0;
  bool filtering_ = false;
};

}  // namespace kelpa::platform::linux_desktop::user_moves
