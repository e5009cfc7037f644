/*
 * Sends a view one synthetic motion event at the pointer's current place, from an idle source.
 * schedule keeps at most one source pending and only updates the view if one already is; cancel
 * and the destructor remove it. on_idle clears pending_ before replaying, so a later schedule arms
 * a new source.
 */
#include "platform/linux/webkitgtk/pointer_replay.hpp"

namespace kelpa::platform::linux_desktop::pointer_replay {
namespace {

void replay(WebKitWebView* web_view) {
  // An unmapped view has no window to send a move to.
  if (web_view == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(web_view))) return;
  GtkWidget* view = GTK_WIDGET(web_view);
  GdkWindow* target = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (target == nullptr || pointer == nullptr) return;
  // Only a pointer over this window (not over one in front of it), with no button held: a drag
  // goes on with moves of its own.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(target)) return;
  double x = 0;
  double y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(target, pointer, &x, &y, &state);
  constexpr guint buttons =
      GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
  if ((state & buttons) != 0) return;
  // x and y are relative to the view's window; a pointer outside the view's allocation gets no
  // move.
  if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(view) ||
      y >= gtk_widget_get_allocated_height(view))
    return;
  double root_x = 0;
  double root_y = 0;
  gdk_device_get_position_double(pointer, nullptr, &root_x, &root_y);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  // Referenced because gdk_event_free releases the event's window.
  event->motion.window = GDK_WINDOW(g_object_ref(target));
  // Marked synthetic: stale_tooltips' on_motion tells these apart from the user's own moves by
  // this flag.
  event->motion.send_event = TRUE;
  event->motion.time = gtk_get_current_event_time();
  event->motion.x = x;
  event->motion.y = y;
  event->motion.x_root = root_x;
  event->motion.y_root = root_y;
  event->motion.state = state;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

}  // namespace

void PointerReplay::schedule(WebKitWebView* view) {
  view_ = view;
  // A second schedule before the idle runs only changes which view gets the move.
  if (pending_ == 0) pending_ = g_idle_add(on_idle, this);
}

void PointerReplay::cancel() {
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = 0;
}

gboolean PointerReplay::on_idle(gpointer data) {
  auto* self = static_cast<PointerReplay*>(data);
  // Zeroed before replay, so work done during the replay may schedule anew.
  self->pending_ = 0;
  replay(self->view_);
  return G_SOURCE_REMOVE;
}

}  // namespace kelpa::platform::linux_desktop::pointer_replay
