#include "platform/linux/x11/x11_user_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop::x11_user_time {
namespace {

#ifdef GDK_WINDOWING_X11
constexpr const char* kAskingKey = "kelpa-focus-asking";
constexpr guint kAskEveryMs = 400;
constexpr int kAskings = 4;

// One window's asking, owned by the window under kAskingKey: it goes with the window, or when
// the window asks anew.
struct FocusAsking {
  explicit FocusAsking(GtkWindow* owner) : window(owner) {
    focus_in = g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    timer = g_timeout_add(kAskEveryMs, on_timer, this);
  }
  ~FocusAsking() {
    if (timer != 0) g_source_remove(timer);
    // A window being finalised has dropped its handlers already.
    if (g_signal_handler_is_connected(window, focus_in))
      g_signal_handler_disconnect(window, focus_in);
  }
  FocusAsking(const FocusAsking&) = delete;
  FocusAsking& operator=(const FocusAsking&) = delete;

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    // The window had what it asked for; a list of its own that takes the focus later is not to
    // lose it again.
    static_cast<FocusAsking*>(data)->given = true;
    return FALSE;
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<FocusAsking*>(data);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window));
    // The manager has made it the active window already: the focus is on its way.
    const bool given = self->given || (gdk != nullptr && is_active_window(gdk));
    if (given || gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(self->window)) ||
        --self->left < 0) {
      self->timer = 0;
      return G_SOURCE_REMOVE;
    }
    gdk_window_focus(gdk, user_time_now(gdk, 0));
    return G_SOURCE_CONTINUE;
  }

  GtkWindow* window;
  gulong focus_in = 0;
  guint timer = 0;
  int left = kAskings;
  bool given = false;
};
#endif

}  // namespace

bool is_active_window(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
  Display* x = GDK_WINDOW_XDISPLAY(window);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool active = false;
  if (XGetWindowProperty(x, DefaultRootWindow(x),
                         gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window),
                                                               "_NET_ACTIVE_WINDOW"),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
    active = *reinterpret_cast<const Window*>(data) == GDK_WINDOW_XID(window);
  if (data != nullptr) XFree(data);
  return active;
#else
  (void)window;
  return false;
#endif
}

guint32 user_time_now(GdkWindow* window, guint32 asked) {
#ifdef GDK_WINDOWING_X11
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return asked;
  const guint32 now = gdk_x11_get_server_time(window);
  // X times wrap around: "later" is within half the range ahead.
  if (asked == 0 || static_cast<gint32>(now - asked) > 0) return now;
#else
  (void)window;
#endif
  return asked;
}

void ask_focus_again_until_given(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  g_object_set_data_full(G_OBJECT(window), kAskingKey, new FocusAsking(window),
                         [](gpointer asking) { delete static_cast<FocusAsking*>(asking); });
#else
  (void)window;
#endif
}

}  // namespace kelpa::platform::linux_desktop::x11_user_time
