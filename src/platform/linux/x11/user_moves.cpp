/*
 * Feeds desktop_moves::decide with what X11 shows of a window's moves. mapped finds the frame a
 * reparenting manager put the window in and watches its ConfigureNotify through a GDK filter; each
 * change of the frame's corner is decided as frame_moved. told decides a told place as new_place
 * or same_place. input_now gathers the begun-drag flag, held buttons, and whether another client
 * holds the pointer. state_ carries over from one decision to the next. mapped needs the window to
 * have its GdkWindow, and unmapped or the destructor removes the filter.
 */
#include "platform/linux/x11/user_moves.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop::user_moves {

// Removes the filter, so GDK never calls on_event with a freed object.
UserMoves::~UserMoves() { unmapped(); }

#ifdef GDK_WINDOWING_X11
namespace {

// The child of the root that holds `window`: the manager's frame, or the window itself.
::Window top_of(Display* display, ::Window window) {
  // Example: a client in a frame under the root. The first query finds the frame as parent, so the
  // walk moves to it. The next query finds the root as parent and returns the frame. An unframed
  // window returns itself at once.
  for (;;) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    const Status found = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    // A failed query returns the last window reached.
    if (found == 0 || parent == 0 || parent == root) return window;
    window = parent;
  }
}

}  // namespace
#endif

void UserMoves::mapped(GtkWindow* window) {
  // Clears any earlier watch, so a second mapped never adds a second filter.
  unmapped();
  window_ = window;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Off X11 no frame is watched; told still decides with the drag flag alone.
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  // Trapped because the frame may be gone before these requests reach the server; any error is
  // dropped.
  gdk_x11_display_error_trap_push(gdk_display);
  const ::Window top = top_of(display, GDK_WINDOW_XID(gdk));
  if (top != GDK_WINDOW_XID(gdk)) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, top, &attributes) != 0) {
      frame_ = top;
      // The starting corner, so only a change of it counts as a move.
      frame_x_ = attributes.x;
      frame_y_ = attributes.y;
      // Only this client's mask on the frame: the manager's own stays as it was.
      XSelectInput(display, top, StructureNotifyMask);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (frame_ != 0) {
    // A filter on all windows, because the frame is no GdkWindow of this program.
    gdk_window_add_filter(nullptr, on_event, this);
    filtering_ = true;
  }
#endif
}

void UserMoves::unmapped() {
  if (filtering_) gdk_window_remove_filter(nullptr, on_event, this);
  filtering_ = false;
  // state_ and drag_begun_ are kept across an unmap.
  frame_ = 0;
}

GdkFilterReturn UserMoves::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
#ifdef GDK_WINDOWING_X11
  auto* self = static_cast<UserMoves*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  // Only the frame's own structure event, not a copy reported to another window.
  if (event->type != ConfigureNotify || event->xconfigure.window != self->frame_ ||
      event->xconfigure.event != self->frame_)
    return GDK_FILTER_CONTINUE;
  // A resize that keeps the corner is no move.
  if (event->xconfigure.x == self->frame_x_ && event->xconfigure.y == self->frame_y_)
    return GDK_FILTER_CONTINUE;
  self->frame_x_ = event->xconfigure.x;
  self->frame_y_ = event->xconfigure.y;
  // Only next is kept; whether a place is the user's matters only to told.
  self->state_ = desktop_moves::decide(self->state_, desktop_moves::Seen::frame_moved,
                                       self->input_now(self->window_))
                     .next;
#else
  (void)xevent;
  (void)data;
#endif
  // Always continued, so GDK still handles every event.
  return GDK_FILTER_CONTINUE;
}

bool UserMoves::told(GtkWindow* window, bool new_place) {
  const auto decision = desktop_moves::decide(
      state_, new_place ? desktop_moves::Seen::new_place : desktop_moves::Seen::same_place,
      input_now(window));
  state_ = decision.next;
  return decision.users;
}

desktop_moves::Input UserMoves::input_now(GtkWindow* window) const {
  // drag_begun_ lasts from drag_begun() until pointer_came().
  desktop_moves::Input input{.drag_begun = drag_begun_};
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return input;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window root = DefaultRootWindow(display);
  ::Window unused_root = 0;
  ::Window unused_child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  if (XQueryPointer(display, root, &unused_root, &unused_child, &root_x, &root_y, &x, &y, &mask))
    input.button_held =
        (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
  // Already known to be the user's: the grab probe is skipped.
  if (input.any()) return input;
  // Whether another client holds the pointer, by asking for it: a manager's move mode holds it
  // with no button down (a keyboard move). Never while the program holds it itself (its own
  // menus), which the ungrab would end.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr || gdk_display_device_is_grabbed(gdk_display, pointer)) return input;
  // A grab with no events, undone at once when it succeeds. AlreadyGrabbed or GrabFrozen means
  // another client holds the pointer. XFlush sends the ungrab without waiting.
  const int grabbed =
      XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XFlush(display);
  input.manager_grab = grabbed == AlreadyGrabbed || grabbed == GrabFrozen;
#else
  (void)window;
#endif
  return input;
}

}  // namespace kelpa::platform::linux_desktop::user_moves
