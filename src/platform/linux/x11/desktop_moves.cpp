#include "platform/linux/x11/desktop_moves.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace kelpa::platform::linux_desktop::desktop_moves {
namespace {

// Rounding of a scaled place.
constexpr std::int64_t kSlack = 1;

struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Pushed out of the way along one axis: `was` and `is` are the window's spans, `area_was` and
// `area_is` the work area's, all on that axis. Unmoved is no push, nor is any move along an axis
// where the window stayed clear of what the work area lost.
enum class Push { unmoved, made_room, other };

Push push_along(Span was, Span is, Span area_was, Span area_is) {
  if (was.start == is.start) return Push::unmoved;
  const bool fits = is.end - is.start <= area_is.end - area_is.start;
  if (is.start > was.start) {
    // Down or right: away from a start edge that came in.
    const bool in_the_way = was.start < area_is.start;
    const bool inside = is.start >= area_is.start && (!fits || is.end <= area_is.end);
    const std::int64_t gap_was = std::max<std::int64_t>(0, was.start - area_was.start);
    const bool no_further = is.start - area_is.start <= gap_was + kSlack;
    return in_the_way && inside && no_further ? Push::made_room : Push::other;
  }
  // Up or left: away from an end edge that came in; a window larger than the area keeps its start.
  const bool in_the_way = was.end > area_is.end;
  const bool inside = is.start >= area_is.start && (!fits || is.end <= area_is.end);
  const std::int64_t gap_was = std::max<std::int64_t>(0, area_was.end - was.end);
  const bool no_further = !fits || area_is.end - is.end <= gap_was + kSlack;
  return in_the_way && inside && no_further ? Push::made_room : Push::other;
}

Span horizontal(const shell::PhysicalRect& r) {
  return {r.x, static_cast<std::int64_t>(r.x) + r.width};
}
Span vertical(const shell::PhysicalRect& r) {
  return {r.y, static_cast<std::int64_t>(r.y) + r.height};
}

shell::PhysicalRect scaled(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale,
          static_cast<std::uint32_t>(std::max(0, r.width)) * static_cast<std::uint32_t>(scale),
          static_cast<std::uint32_t>(std::max(0, r.height)) * static_cast<std::uint32_t>(scale)};
}

shell::PhysicalRect intersection(const shell::PhysicalRect& a, const shell::PhysicalRect& b) {
  const std::int64_t left = std::max(horizontal(a).start, horizontal(b).start);
  const std::int64_t right = std::min(horizontal(a).end, horizontal(b).end);
  const std::int64_t top = std::max(vertical(a).start, vertical(b).start);
  const std::int64_t bottom = std::min(vertical(a).end, vertical(b).end);
  if (right <= left || bottom <= top) return {};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

#ifdef GDK_WINDOWING_X11
std::vector<unsigned long> cardinals(Display* display, ::Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &left, &data) == Success &&
      actual == type && format == 32 && data != nullptr) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// What the panels' struts leave of `monitor` (device pixels), read from the panels themselves:
// mutter moves the windows in a new panel's way before it publishes the new work area.
shell::PhysicalRect area_the_panels_leave(GdkDisplay* gdk_display,
                                          const shell::PhysicalRect& monitor) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const ::Window root = DefaultRootWindow(display);
  const std::int64_t root_width = DisplayWidth(display, DefaultScreen(display));
  const std::int64_t root_height = DisplayHeight(display, DefaultScreen(display));
  gdk_x11_display_error_trap_push(gdk_display);
  // The managed windows, and the unframed ones on the root (a new panel may not be listed yet).
  std::set<::Window> windows;
  for (unsigned long w :
       cardinals(display, root,
                 gdk_x11_get_xatom_by_name_for_display(gdk_display, "_NET_CLIENT_LIST"), XA_WINDOW))
    windows.insert(static_cast<::Window>(w));
  ::Window parent = 0;
  ::Window unused = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &unused, &parent, &children, &count) != 0 && children != nullptr)
    windows.insert(children, children + count);
  if (children != nullptr) XFree(children);
  const Atom partial = gdk_x11_get_xatom_by_name_for_display(gdk_display, "_NET_WM_STRUT_PARTIAL");
  const Atom whole = gdk_x11_get_xatom_by_name_for_display(gdk_display, "_NET_WM_STRUT");
  const Span across = horizontal(monitor);
  const Span down = vertical(monitor);
  std::int64_t left = across.start, right = across.end, top = down.start, bottom = down.end;
  for (::Window window : windows) {
    auto strut = cardinals(display, window, partial, XA_CARDINAL);
    if (strut.size() < 12) {
      strut = cardinals(display, window, whole, XA_CARDINAL);
      if (strut.size() < 4) continue;
      // A strut without its ranges spans the whole edge.
      strut.resize(12, 0);
      strut[5] = strut[7] = static_cast<unsigned long>(root_height);
      strut[9] = strut[11] = static_cast<unsigned long>(root_width);
    }
    const auto overlaps = [](Span span, unsigned long start, unsigned long end) {
      return static_cast<std::int64_t>(start) < span.end &&
             static_cast<std::int64_t>(end) >= span.start;
    };
    const auto value = [&](int i) { return static_cast<std::int64_t>(strut[i]); };
    if (strut[0] > 0 && overlaps(down, strut[4], strut[5])) left = std::max(left, value(0));
    if (strut[1] > 0 && overlaps(down, strut[6], strut[7]))
      right = std::min(right, root_width - value(1));
    if (strut[2] > 0 && overlaps(across, strut[8], strut[9])) top = std::max(top, value(2));
    if (strut[3] > 0 && overlaps(across, strut[10], strut[11]))
      bottom = std::min(bottom, root_height - value(3));
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (right <= left || bottom <= top) return monitor;
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}
#endif

// The work area of the window's monitor as it is now: the one the desktop publishes, less what
// its panels' struts take already when `with_struts` (a round trip for each window).
shell::PhysicalRect work_area_of(GtkWindow* window, bool with_struts) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk != nullptr ? gdk_window_get_display(gdk) : nullptr;
  GdkMonitor* monitor =
      display != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor == nullptr) return {};
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // Read from the server each time: GDK keeps no copy of it.
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  shell::PhysicalRect area = scaled(work, scale);
#ifdef GDK_WINDOWING_X11
  if (with_struts && GDK_IS_X11_DISPLAY(display)) {
    GdkRectangle bounds;
    gdk_monitor_get_geometry(monitor, &bounds);
    area = intersection(area, area_the_panels_leave(display, scaled(bounds, scale)));
  }
#else
  (void)with_struts;
#endif
  return area;
}

// A push out of one panel's way moves a window along one axis; a drag seldom does.
bool along_one_axis(const shell::PhysicalRect& from, shell::PhysicalPosition to) {
  return (from.x == to.x) != (from.y == to.y);
}

}  // namespace

bool made_room(const Move& move) {
  if (move.area_before == move.area_now || move.area_now.width == 0 || move.area_now.height == 0)
    return false;
  shell::PhysicalRect after = move.before;
  after.x = move.after.x;
  after.y = move.after.y;
  const Push across = push_along(horizontal(move.before), horizontal(after),
                                 horizontal(move.area_before), horizontal(move.area_now));
  const Push down = push_along(vertical(move.before), vertical(after), vertical(move.area_before),
                               vertical(move.area_now));
  if (across == Push::other || down == Push::other) return false;
  return across == Push::made_room || down == Push::made_room;
}

MoveWatch::~MoveWatch() { stop(); }

void MoveWatch::stop() {
  if (quiet_turn_ != 0) g_source_remove(quiet_turn_);
  quiet_turn_ = 0;
  held_.clear();
}

void MoveWatch::moved(GtkWindow* window, shell::PhysicalPosition position,
                      shell::PhysicalSize size) {
  window_ = window;
  const std::optional<shell::PhysicalRect> from =
      !held_.empty() ? std::optional{held_.back().rect}
                     : (last_ ? std::optional{last_->rect} : std::nullopt);
  // The work area as the move came, too: a busy loop can come to its quiet turn after a later
  // change.
  held_.push_back({{position.x, position.y, size.width, size.height},
                   work_area_of(window, from && along_one_axis(*from, position))});
  if (quiet_turn_ == 0) quiet_turn_ = g_idle_add_full(G_PRIORITY_LOW, on_quiet_turn, this, nullptr);
}

gboolean MoveWatch::on_quiet_turn(gpointer data) {
  auto* self = static_cast<MoveWatch*>(data);
  self->quiet_turn_ = 0;
  self->decide();
  return G_SOURCE_REMOVE;
}

void MoveWatch::decide() {
  std::optional<shell::PhysicalRect> area_now;
  std::vector<shell::PhysicalPosition> told;
  for (const auto& [rect, area] : std::exchange(held_, {})) {
    const shell::PhysicalPosition at{rect.x, rect.y};
    if (last_ && made_room({last_->rect, last_->area, at, area})) {
      last_ = Place{rect, area};
      continue;
    }
    if (last_ && along_one_axis(last_->rect, at)) {
      if (!area_now) area_now = work_area_of(window_, true);
      if (made_room({last_->rect, last_->area, at, *area_now})) {
        last_ = Place{rect, *area_now};
        continue;
      }
    }
    told.push_back(at);
    last_ = Place{rect, area};
  }
  if (!told.empty()) tell_(told);
}

}  // namespace kelpa::platform::linux_desktop::desktop_moves
