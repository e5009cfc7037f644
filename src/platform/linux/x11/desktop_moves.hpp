#pragma once
// openbox (3.6), KWin (5.27) and mutter (43) move a shown window that a new panel would cover out
// of the panel's way, and GTK tells that as it tells a user's drag. That move is nobody's and must
// not be kept as the window's place: it is told apart by what it does, never by when it comes
// (mutter moves before it publishes the new work area). Pinned by
// PanelProgramTest.AMoveThatMakesRoomForANewPanelIsNoOnesMove,
// PanelProgramTest.AWorkAreaWrittenAgainUnchangedLeavesTheNextMoveTheUsers and DesktopMoves.*.
// Remove this when the windows move to GTK 4, which tells no window its place.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/geometry.hpp"

namespace kelpa::platform::linux_desktop::desktop_moves {

// One move of a window, with the monitor's work area at its last place and now (device pixels).
struct Move {
  shell::PhysicalRect before;
  shell::PhysicalRect area_before;
  shell::PhysicalPosition after;
  shell::PhysicalRect area_now;
};

// The window manager making room: the work area really changed, the old place reached into what
// it lost, and the new place is the old one pushed back inside the new work area on those sides
// only, no further from the new edge than it was from the old one.
bool made_room(const Move& move);

// The moves of one window, told to `tell` unless they made room for a panel. UI thread only.
class MoveWatch {
 public:
  // `tell` is called last, so that it may end the window and this with it.
  using Tell = std::function<void(const std::vector<shell::PhysicalPosition>& moves)>;
  explicit MoveWatch(Tell tell) : tell_(std::move(tell)) {}
  ~MoveWatch();
  MoveWatch(const MoveWatch&) = delete;
  MoveWatch& operator=(const MoveWatch&) = delete;

  // The window came to `position`, with `size`. Told on the loop's next quiet turn: some managers
  // move first and publish the new work area just after, in the same burst of events.
  void moved(GtkWindow* window, shell::PhysicalPosition position, shell::PhysicalSize size);
  // Moves not yet told are dropped (the window is going).
  void stop();

 private:
  // A place of the window, with its monitor's work area then.
  struct Place {
    shell::PhysicalRect rect;
    shell::PhysicalRect area;
  };
  static gboolean on_quiet_turn(gpointer data);
  void decide();

  Tell tell_;
  GtkWindow* window_ = nullptr;
  std::vector<Place> held_;
  // Where the window last was, with the work area then; none before its first move.
  std::optional<Place> last_;
  guint quiet_turn_ = 0;
};

}  // namespace kelpa::platform::linux_desktop::desktop_moves
