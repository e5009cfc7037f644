#pragma once
// Desktop Entry files (autostart entry, scheme handler): quoting by the Desktop Entry rules
// and writing a file so that readers see the old or the new version, never a part.

#include <expected>
#include <filesystem>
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

// Writes a temporary file in the same folder, syncs it and renames it over `path`.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       std::filesystem::perms mode);

}  // namespace kelpa::platform::linux_desktop
