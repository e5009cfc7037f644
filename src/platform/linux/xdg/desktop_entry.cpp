/*
 * Escapes text for Desktop Entry files in two layers: exec_argument quotes one command-line word
 * by the Exec rules, string_value applies the file's string escapes, and exec_value joins quoted
 * words with spaces before applying string_value to the whole.
 */
#include "platform/linux/xdg/desktop_entry.hpp"

namespace kelpa::platform::linux_desktop {

std::string exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted too, giving "" so it still counts as an argument.
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string exec_value(const std::vector<std::string>& command_line) {
  std::string joined;
  for (const std::string& argument : command_line) {
    if (!joined.empty()) joined += ' ';
    joined += exec_argument(argument);
  }
  // Example: {"/opt/k", "a\"b"} gives /opt/k "a\"b" after quoting, then /opt/k "a\\"b" once
  // string_value doubles the backslash.
  return string_value(joined);
}

}  // namespace kelpa::platform::linux_desktop
