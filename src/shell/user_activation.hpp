#pragma once
// The user's own action that asks for a window (a key press of the global shortcut, a link):
// a desktop that keeps the focus from windows the user did not just ask for gives it to one
// shown with the action's time or token.

#include <cstdint>
#include <string>

namespace kelpa::shell {

struct UserActivation {
  std::uint32_t time = 0;  // the X server's time of the user's event; 0 when not known
  std::string token;       // the desktop's activation token; empty when none was given
};

}  // namespace kelpa::shell
