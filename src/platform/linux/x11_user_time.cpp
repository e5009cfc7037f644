#include "platform/linux/x11_user_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace kelpa::platform::linux_desktop {
namespace {

[[maybe_unused]] constexpr const char* kFocusIns = "kelpa-focus-ins";

#ifdef GDK_WINDOWING_X11
// True when the window manager names `window` its active window (_NET_ACTIVE_WINDOW).
bool is_active_window(GdkWindow* window) {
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
}
#endif

}  // namespace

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
  // Focus-ins counted on the window itself: once one came, the window had what it asked for,
  // and a list of its own that takes the focus later is not to lose it again.
  if (g_object_get_data(G_OBJECT(window), "kelpa-counting-focus-ins") == nullptr) {
    g_object_set_data(G_OBJECT(window), "kelpa-counting-focus-ins", GINT_TO_POINTER(1));
    g_signal_connect(window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                       const auto ins =
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), kFocusIns));
                       g_object_set_data(G_OBJECT(widget), kFocusIns, GUINT_TO_POINTER(ins + 1));
                       return FALSE;
                     }),
                     nullptr);
  }
  struct Asking {
    GWeakRef window;
    guint focus_ins = 0;
    int left = 4;
  };
  auto* asking = new Asking{};
  g_weak_ref_init(&asking->window, window);
  asking->focus_ins = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kFocusIns));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 400,
      [](gpointer data) -> gboolean {
        auto* asking = static_cast<Asking*>(data);
        auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&asking->window));
        if (window == nullptr) return G_SOURCE_REMOVE;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        bool given =
            GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kFocusIns)) != asking->focus_ins;
        // The manager has made it the active window already; the focus is on its way.
        if (!given && gdk != nullptr) given = is_active_window(gdk);
        const bool waiting = gtk_widget_get_mapped(GTK_WIDGET(window)) && gdk != nullptr &&
                             !given && --asking->left >= 0;
        if (waiting) gdk_window_focus(gdk, user_time_now(gdk, 0));
        g_object_unref(window);
        return waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      asking,
      [](gpointer data) {
        auto* asking = static_cast<Asking*>(data);
        g_weak_ref_clear(&asking->window);
        delete asking;
      });
#else
  (void)window;
#endif
}

}  // namespace kelpa::platform::linux_desktop
