/*
 * Hides and shows again a window that is on screen but unfocused when the X11 window manager names
 * itself "wlroots wm", since such a compositor focuses windows it maps.
 */
#include "platform/linux/x11/wlroots_focus.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstring>

namespace kelpa::platform::linux_desktop::wlroots_focus {
namespace {

bool focus_requests_ignored(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return false;
  const char* manager = gdk_x11_screen_get_window_manager_name(screen);
  // No window manager name counts as a manager that heeds focus requests.
  return manager != nullptr && std::strcmp(manager, "wlroots wm") == 0;
#else
  (void)window;
  return false;
#endif
}

}  // namespace

void map_again_to_take_focus(GtkWindow* window, bool focused, bool on_screen) {
  // Only a window already on screen: one just shown is being mapped anyway.
  if (focused || !on_screen || !focus_requests_ignored(window)) return;
  // Unmaps and maps again within this one call.
  gtk_widget_hide(GTK_WIDGET(window));
  gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace kelpa::platform::linux_desktop::wlroots_focus
