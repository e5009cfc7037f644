#pragma once
// The front end's accelerator grammar ("CmdOrCtrl+Shift+K": modifiers CmdOrCtrl, Super, Alt,
// Shift in that order, then one key name), read into the modifiers and the key's keysym name,
// which the X11 grab and the desktop's shortcut service both name keys by.

#include <expected>
#include <string>
#include <string_view>

namespace kelpa::platform::linux_desktop {

struct AcceleratorKeys {
  bool control = false;
  bool super = false;
  bool alt = false;
  bool shift = false;
  std::string keysym;  // "space", "k", "F5", "Page_Up"
};

std::expected<AcceleratorKeys, std::string> read_accelerator(std::string_view accelerator);

}  // namespace kelpa::platform::linux_desktop
