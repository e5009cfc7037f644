#pragma once
// Desktop Entry files (autostart entry, scheme handler): quoting by the Desktop Entry rules.
// They are written with util::write_file_atomically.

#include <string>
#include <string_view>
#include <vector>

namespace kelpa::platform::linux_desktop {

// One argument of an Exec key: quoted when it holds a reserved character, with '"', '`', '$'
// and '\' escaped inside the quotes, and '%' doubled so it is no field code.
std::string exec_argument(std::string_view argument);

// A whole Exec value: the program and its arguments, each through exec_argument, then the
// string escapes of the file format ("\\", "\n", "\t", "\r"), so the key stays on one line.
std::string exec_value(const std::vector<std::string>& command_line);

// Escapes of a string value (Name and the like).
std::string string_value(std::string_view text);

}  // namespace kelpa::platform::linux_desktop
