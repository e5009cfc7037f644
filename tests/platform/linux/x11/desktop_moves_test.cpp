/*
 * Tests decide(), which carries a State through window events and says, for each event, whether
 * the move belongs to the user. The users() helper feeds a run of steps through it and passes each
 * decision's next state on to the following step. It keeps a verdict only for steps that saw a new
 * place, so each case lists verdicts in the order the window learned of its moves.
 */
#include "platform/linux/x11/desktop_moves.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelpa::platform::linux_desktop::desktop_moves {
namespace {

// Input presets: nothing held, a drag begun, the mouse button held, and the window manager's grab.
constexpr Input kNothing{};
constexpr Input kDrag{.drag_begun = true};
constexpr Input kButton{.button_held = true};
constexpr Input kGrab{.manager_grab = true};

struct Step {
  Seen seen;
  Input input;
};

// Whose each new place of a run of steps is, as the window was told them.
std::vector<bool> users(const std::vector<Step>& steps) {
  State state;
  std::vector<bool> told;
  for (const auto& [seen, input] : steps) {
    const Decision decision = decide(state, seen, input);
    // Frame moves and same-place reports give no verdict, but their next state still shapes later
    // verdicts.
    if (seen == Seen::new_place) told.push_back(decision.users);
    state = decision.next;
  }
  return told;
}

TEST(DesktopMoves, AMoveIsTheUsersOnlyWhileTheUserMovesTheWindow) {
  using enum Seen;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<bool> users;
  };
  // A button held during an earlier frame move still makes a later new place the user's, as in the
  // Alt+drag case. A same place in between ends that, and a move after a told drag goes back to
  // not being the user's.
  const Case cases[] = {
      {"a panel appears (frame and window moved, nothing held)",
       {{frame_moved, kNothing}, {new_place, kNothing}},
       {false}},
      {"a panel goes and comes back",
       {{frame_moved, kNothing},
        {new_place, kNothing},
        {frame_moved, kNothing},
        {new_place, kNothing}},
       {false, false}},
      {"the compositor's own placement (told, no frame)", {{new_place, kNothing}}, {false}},
      {"a drag by the page's strip, told as it goes",
       {{frame_moved, kDrag}, {new_place, kDrag}, {new_place, kButton}},
       {true, true}},
      {"an Alt+drag told only after the button came up (openbox, KWin)",
       {{frame_moved, kButton},
        {frame_moved, kButton},
        {frame_moved, kNothing},
        {new_place, kNothing}},
       {true}},
      {"a keyboard move, in the manager's grab",
       {{frame_moved, kGrab}, {new_place, kGrab}, {frame_moved, kGrab}, {new_place, kGrab}},
       {true, true}},
      {"a panel after the user's drag was told",
       {{frame_moved, kButton},
        {new_place, kNothing},
        {frame_moved, kNothing},
        {new_place, kNothing}},
       {true, false}},
      {"a drag back to where it began, then a panel",
       {{frame_moved, kButton},
        {same_place, kNothing},
        {frame_moved, kNothing},
        {new_place, kNothing}},
       {false}},
      {"a move told while the button is held, without a frame (unframed window)",
       {{new_place, kButton}},
       {true}},
  };
  for (const auto& c : cases) EXPECT_EQ(users(c.steps), c.users) << c.what;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop::desktop_moves
