/*
 * Works out a monitor's usable area, the part the desktop leaves to windows, in device pixels and
 * in GDK's logical pixels. It starts from GDK's geometry and work area scaled by the monitor's
 * scale factor. On X11, where GDK's work area differs from the geometry, the desktop's
 * _NET_WORKAREA for the current workspace, clipped to the monitor, takes its place. Where sway's
 * IPC socket answers, the result is narrowed further to the visible sway workspace that overlaps
 * the monitor. logical_work_area then rounds that inward back to logical pixels.
 */
#include "platform/linux/gtk/monitor_work_area.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib/glib_handles.hpp"
#include "util/json.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// Edges in 64 bits, so scaled coordinates and their sums cannot overflow int; right and bottom are
// exclusive.
struct Box {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

Box box_of(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return {x, y, x + width, y + height};
}

// Disjoint boxes give right < left or bottom < top, which empty() reports; every caller checks it
// before using the result.
Box intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Width and height are the edge differences, narrowed to 32 bits.
shell::PhysicalRect rect_of(const Box& b) {
  return {static_cast<std::int32_t>(b.left), static_cast<std::int32_t>(b.top),
          static_cast<std::uint32_t>(b.right - b.left),
          static_cast<std::uint32_t>(b.bottom - b.top)};
}

#ifdef GDK_WINDOWING_X11
// The root window's CARDINAL list `name`; empty when there is none.
std::vector<long> root_cardinals(GdkDisplay* display, const char* name) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  // Reads at most 1024 items of 32-bit format, which Xlib hands back as an array of long, not of
  // 32-bit integers.
  if (XGetWindowProperty(x, DefaultRootWindow(x),
                         gdk_x11_get_xatom_by_name_for_display(display, name), 0, 1024, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && data != nullptr) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The desktop's work area of the current workspace, device pixels; none where it gives none.
std::optional<Box> x11_work_area(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  const std::vector<long> areas = root_cardinals(display, "_NET_WORKAREA");
  const std::vector<long> current = root_cardinals(display, "_NET_CURRENT_DESKTOP");
  // Four values per workspace: with workspace 2 current, `at` is 8 and the area is areas[8..11].
  std::size_t at = current.empty() ? 0 : static_cast<std::size_t>(current.front()) * 4;
  // A list too short for the current workspace falls back to the first workspace's area.
  if (at + 4 > areas.size()) at = 0;
  // Checked after the fallback: fewer than four values give no area at all.
  if (areas.size() < 4) return std::nullopt;
  return box_of(areas[at], areas[at + 1], areas[at + 2], areas[at + 3]);
}
#endif

// One request of sway's IPC (i3's protocol) and its answer; none when sway isn't there.
std::optional<std::string> ask_sway(std::uint32_t type) {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  GSocketClient* client = g_socket_client_new();
  GObjectPtr<GSocketClient> owned_client(client);
  g_socket_client_set_timeout(client, 1);  // a hung compositor costs a second, not the program
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path));
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr);
  if (connection == nullptr) return std::nullopt;
  GObjectPtr<GSocketConnection> owned(connection);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  // The i3 IPC header: the six magic bytes, then the payload length and the message type as 32-bit
  // values in host byte order, 14 bytes in all; the request carries no payload.
  std::array<char, 14> header{'i', '3', '-', 'i', 'p', 'c'};
  const std::uint32_t length = 0;
  std::memcpy(header.data() + 6, &length, 4);
  std::memcpy(header.data() + 10, &type, 4);
  gsize done = 0;
  if (!g_output_stream_write_all(out, header.data(), header.size(), &done, nullptr, nullptr))
    return std::nullopt;
  std::array<char, 14> reply_header{};
  if (!g_input_stream_read_all(in, reply_header.data(), reply_header.size(), &done, nullptr,
                               nullptr) ||
      done != reply_header.size())
    return std::nullopt;
  std::uint32_t reply_length = 0;
  std::memcpy(&reply_length, reply_header.data() + 6, 4);
  // A reply longer than 16 MiB (16 << 20 bytes) is refused rather than allocated.
  if (reply_length > (16u << 20)) return std::nullopt;
  std::string reply(reply_length, '\0');
  if (!g_input_stream_read_all(in, reply.data(), reply.size(), &done, nullptr, nullptr) ||
      done != reply.size())
    return std::nullopt;
  return reply;
}

// The usable part of sway's output that overlaps `bounds` (its shown workspace's rectangle),
// in sway's layout pixels, which are XWayland's.
std::optional<Box> sway_usable_area(const Box& bounds) {
  constexpr std::uint32_t kGetWorkspaces = 1;
  auto reply = ask_sway(kGetWorkspaces);
  if (!reply) return std::nullopt;
  auto workspaces = util::parse_json(*reply);
  if (!workspaces || !workspaces->is_array()) return std::nullopt;
  for (const auto& workspace : *workspaces) {
    // Only workspaces shown on some output count; the first whose rectangle overlaps the monitor
    // wins.
    if (!workspace.is_object() || !workspace.value("visible", false)) continue;
    const auto rect = workspace.find("rect");
    if (rect == workspace.end() || !rect->is_object()) continue;
    const Box area = box_of(rect->value("x", 0), rect->value("y", 0), rect->value("width", 0),
                            rect->value("height", 0));
    if (!intersect(area, bounds).empty()) return area;
  }
  return std::nullopt;
}

}  // namespace

shell::PhysicalRect monitor_work_area(GdkMonitor* monitor) {
  // At least 1, so a zero or negative factor cannot collapse every box to nothing.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry;
  GdkRectangle logical_work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &logical_work);
  const Box bounds =
      box_of(std::int64_t{geometry.x} * scale, std::int64_t{geometry.y} * scale,
             std::int64_t{geometry.width} * scale, std::int64_t{geometry.height} * scale);
  Box work =
      box_of(std::int64_t{logical_work.x} * scale, std::int64_t{logical_work.y} * scale,
             std::int64_t{logical_work.width} * scale, std::int64_t{logical_work.height} * scale);
#ifdef GDK_WINDOWING_X11
  // Where GDK took the monitor's work area from the desktop's, the same in device pixels.
  if (logical_work.x != geometry.x || logical_work.y != geometry.y ||
      logical_work.width != geometry.width || logical_work.height != geometry.height) {
    // _NET_WORKAREA spans every monitor, so it is clipped to this one; an empty overlap keeps
    // GDK's scaled work area.
    if (auto desktop = x11_work_area(gdk_monitor_get_display(monitor))) {
      const Box device = intersect(*desktop, bounds);
      if (!device.empty()) work = device;
    }
  }
#endif
  // An empty overlap with sway's workspace keeps the area found so far.
  if (auto usable = sway_usable_area(bounds)) {
    const Box inside = intersect(work, *usable);
    if (!inside.empty()) work = inside;
  }
  return rect_of(work);
}

GdkRectangle logical_work_area(GdkMonitor* monitor) {
  const std::int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const shell::PhysicalRect work = monitor_work_area(monitor);
  // `up` rounds toward positive infinity and `down` toward negative, so both edges move inward. At
  // scale 2 a device span from 3 to 9 becomes 2 to 4; for negatives, up(-3) is -1 and down(-3) is
  // -2.
  auto up = [&](std::int64_t v) { return v >= 0 ? (v + scale - 1) / scale : -((-v) / scale); };
  auto down = [&](std::int64_t v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
  const std::int64_t left = up(work.x);
  const std::int64_t top = up(work.y);
  const std::int64_t right = down(std::int64_t{work.x} + work.width);
  const std::int64_t bottom = down(std::int64_t{work.y} + work.height);
  // Rounding inward can cross the edges: a 1-pixel-wide span at 3 with scale 2 gives left 2 and
  // right 2, so the width is clamped to 0.
  return {static_cast<int>(left), static_cast<int>(top),
          static_cast<int>(std::max<std::int64_t>(0, right - left)),
          static_cast<int>(std::max<std::int64_t>(0, bottom - top))};
}

}  // namespace kelpa::platform::linux_desktop
