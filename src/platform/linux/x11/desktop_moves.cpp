#include "platform/linux/x11/desktop_moves.hpp"

namespace kelpa::platform::linux_desktop::desktop_moves {

Decision decide(State state, Seen seen, Input input) {
  switch (seen) {
    case Seen::frame_moved:
      // Once the user moved the frame, the place the window is told next is theirs, though the
      // manager's last moves may come after the button came up (ICCCM has a manager tell a moved
      // window its place, so the next told place ends it).
      return {{.user_moved_frame = state.user_moved_frame || input.any()}, false};
    case Seen::new_place:
      return {{}, input.any() || state.user_moved_frame};
    case Seen::same_place:
      // The move ended where it was: nothing to keep, and the next one starts afresh.
      return {{}, false};
  }
  return {state, false};
}

}  // namespace kelpa::platform::linux_desktop::desktop_moves
