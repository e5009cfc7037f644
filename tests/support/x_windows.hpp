#pragma once
// The test display's windows as the X tools report them: which ones a title names, where one
// is, whether it keeps above, and a wait for one to show. The whole-program tests ask through
// these.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.hpp"

namespace kelpa::desktop_tests {

// Output of a command line (the X tools), trailing newlines removed.
inline std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A window's client area on the screen; -1 for what xwininfo did not say.
struct Geometry {
  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

inline Geometry geometry(const std::string& id) {
  const std::string info = run_tool("xwininfo -id " + id + " 2>/dev/null");
  auto field = [&](const char* name) {
    auto at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

// The window's client area on the screen; none while it is not shown.
inline std::optional<Geometry> shown_at(const std::string& id) {
  const std::string info = run_tool("xwininfo -id " + id + " 2>/dev/null");
  if (info.find("IsViewable") == std::string::npos) return std::nullopt;
  return geometry(id);
}

// The screen less the panels, as the window manager publishes it; the whole screen where it
// publishes none.
inline Geometry work_area() {
  std::istringstream in(run_tool("xprop -root _NET_WORKAREA 2>/dev/null | cut -d= -f2 | tr , ' '"));
  Geometry area;
  if (in >> area.x >> area.y >> area.width >> area.height) return area;
  std::istringstream screen(
      run_tool("xdpyinfo | grep dimensions: | grep -o '[0-9]*x[0-9]*' | head -1 | tr x ' '"));
  area = {0, 0, 0, 0};
  screen >> area.width >> area.height;
  return area;
}

// The X ids of the windows whose title matches `pattern` (a regular expression, as xdotool
// reads it), in xdotool's order: the shown ones, or with `hidden_too` every one.
inline std::vector<std::string> windows_named(const std::string& pattern, bool hidden_too = false) {
  std::istringstream ids(run_tool(std::string("xdotool search ") +
                                  (hidden_too ? "" : "--onlyvisible ") + "--name '" + pattern +
                                  "' 2>/dev/null"));
  std::vector<std::string> found;
  for (std::string id; std::getline(ids, id);) {
    if (!id.empty()) found.push_back(id);
  }
  return found;
}

// The one shown window with exactly this title, or "" when there is none or more than one.
inline std::string visible_window(const std::string& title) {
  const std::vector<std::string> ids = windows_named("^" + title + "$");
  return ids.size() == 1 ? ids.front() : std::string();
}

// The one shown window with exactly this title once it shows, or "" when none did within the
// limit (a start on a loaded machine can take a while).
inline std::string wait_for_window(const std::string& title,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  std::string id;
  kelpa::testing::eventually([&] { return !(id = visible_window(title)).empty(); }, limit);
  return id;
}

// The popover: the program's shown "Kelpa Timer" window 340 pixels wide; "" while there is none.
inline std::string popover_window() {
  for (const std::string& id : windows_named("^Kelpa Timer$")) {
    if (geometry(id).width == 340) return id;
  }
  return {};
}

inline bool keeps_above(const std::string& id) {
  return run_tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
         std::string::npos;
}

}  // namespace kelpa::desktop_tests
