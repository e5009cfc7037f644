#include "platform/linux/global_shortcuts/keys_after_shortcut.hpp"

#include <utility>

#include "platform/linux/x11/x11_user_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop::keys_after_shortcut {
namespace {

#ifdef GDK_WINDOWING_X11
// True when the X server gives keys to `window` now: to it, or to the child GDK gives the
// focus to (its "focus window").
bool has_input_focus(GdkWindow* window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(window), &focus, &revert);
  if (focus == GDK_WINDOW_XID(window)) return true;
  return gdk_x11_window_lookup_for_display(gdk_window_get_display(window), focus) == window;
}
#endif

}  // namespace

HoldStep next_step(const HoldState& state) {
  if (!state.claimed || state.window_gone) return HoldStep::drop;
  if (state.window_focused || state.timed_out) return HoldStep::give;
  return HoldStep::keep;
}

KeyboardHold::~KeyboardHold() {
  end(false);
  give();
  g_weak_ref_clear(&window_);
  if (catcher_ != nullptr) gtk_widget_destroy(catcher_);
}

KeyboardHold& keyboard_hold() {
  // Never destroyed: it may hold a grab of the display until the process ends.
  static auto* hold = new KeyboardHold;
  return *hold;
}

void KeyboardHold::around(const std::function<void()>& action) {
  const bool began = begin();
  action();
  if (began && !claimed_) end(false);
}

void KeyboardHold::claim(GtkWindow* window) {
  if (!holding_ || claimed_) return;
  claimed_ = true;
  g_weak_ref_set(&window_, window);
  check_ = g_timeout_add(kCheckEveryMs, on_check, this);
}

void KeyboardHold::make_ready() {
  if (catcher_ != nullptr) return;
  catcher_ = gtk_invisible_new();
  gtk_widget_add_events(catcher_, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  g_signal_connect(catcher_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(catcher_, "key-release-event", G_CALLBACK(on_key), this);
  gtk_widget_show(catcher_);
}

bool KeyboardHold::begin() {
#ifdef GDK_WINDOWING_X11
  if (holding_ || handing_ != 0) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  make_ready();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // The shortcut's own key grab is on while its key is down: a grab of the other kind is
  // refused beside it, so it goes first (the server serves both requests in one go).
  XUngrabKeyboard(gdk_x11_display_get_xdisplay(display), CurrentTime);
  // Another client's grab (an open menu's) keeps the keys where they go.
  if (gdk_seat_grab(seat, gtk_widget_get_window(catcher_), GDK_SEAT_CAPABILITY_KEYBOARD, FALSE,
                    nullptr, nullptr, nullptr, nullptr) != GDK_GRAB_SUCCESS)
    return false;
  holding_ = true;
  claimed_ = false;
  began_us_ = g_get_monotonic_time();
  return true;
#else
  return false;
#endif
}

gboolean KeyboardHold::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  // Keys the display had read before the grab ended come here after it, and join the rest.
  if (!self->holding_ && self->handing_ == 0) return FALSE;
  self->held_.emplace_back(gdk_event_copy(reinterpret_cast<const GdkEvent*>(event)));
  return TRUE;
}

gboolean KeyboardHold::on_check(gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  self->step();
  return self->check_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void KeyboardHold::step() {
  auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  HoldState state{.claimed = claimed_,
                  .window_gone = gdk == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window)),
                  .window_focused = false,
                  .timed_out = g_get_monotonic_time() - began_us_ >= kLongestHoldUs};
#ifdef GDK_WINDOWING_X11
  // The manager's own word besides: KWin gives the focus for a moment before it is done.
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
    state.window_focused = has_input_focus(gdk) && x11_user_time::is_active_window(gdk);
#endif
  if (window != nullptr) g_object_unref(window);
  switch (next_step(state)) {
    case HoldStep::keep:
      return;
    case HoldStep::give:
      end(true);
      return;
    case HoldStep::drop:
      end(false);
      return;
  }
}

void KeyboardHold::end(bool give) {
  if (!holding_) return;
  holding_ = false;
  claimed_ = false;
  if (check_ != 0) g_source_remove(std::exchange(check_, 0));
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(catcher_)));
  auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
  if (!give || window == nullptr || gtk_widget_get_window(GTK_WIDGET(window)) == nullptr) {
    held_.clear();
    g_weak_ref_set(&window_, nullptr);
    if (window != nullptr) g_object_unref(window);
    return;
  }
  // The focus-in the server sends with the grab's end is still to come: until GTK has taken it
  // in, the window's own keys join those held, and all go in, in order, once it has.
  handing_ = g_signal_connect(window, "event", G_CALLBACK(on_window_event), this);
  hand_deadline_ = g_timeout_add(kLongestHandMs, on_hand_deadline, this);
  g_object_unref(window);
}

gboolean KeyboardHold::on_window_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    self->held_.emplace_back(gdk_event_copy(event));
    return TRUE;
  }
  // After whatever the display has queued besides.
  if (event->type == GDK_FOCUS_CHANGE && event->focus_change.in != 0 && self->give_soon_ == 0)
    self->give_soon_ = g_idle_add(on_give_soon, self);
  return FALSE;
}

gboolean KeyboardHold::on_give_soon(gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  self->give_soon_ = 0;
  self->give();
  return G_SOURCE_REMOVE;
}

gboolean KeyboardHold::on_hand_deadline(gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  self->hand_deadline_ = 0;
  self->give();
  return G_SOURCE_REMOVE;
}

void KeyboardHold::give() {
  auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
  g_weak_ref_set(&window_, nullptr);
  if (handing_ != 0 && window != nullptr) g_signal_handler_disconnect(window, handing_);
  handing_ = 0;
  if (give_soon_ != 0) g_source_remove(std::exchange(give_soon_, 0));
  if (hand_deadline_ != 0) g_source_remove(std::exchange(hand_deadline_, 0));
  auto keys = std::exchange(held_, {});
  if (window == nullptr) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // As if the window had had the focus all along.
  for (auto& key : keys) {
    if (gdk == nullptr) break;
    GdkEvent* event = key.get();
    g_object_unref(std::exchange(event->key.window, GDK_WINDOW(g_object_ref(gdk))));
    gtk_main_do_event(event);
  }
  g_object_unref(window);
}

}  // namespace kelpa::platform::linux_desktop::keys_after_shortcut
