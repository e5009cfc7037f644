#include "platform/linux/webkitgtk/stale_tooltips.hpp"

namespace kelpa::platform::linux_desktop::stale_tooltips {

void StaleTooltips::connect(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

gboolean StaleTooltips::on_press(GtkWidget* view, GdkEvent*, gpointer data) {
  auto* self = static_cast<StaleTooltips*>(data);
  if (gtk_widget_get_has_tooltip(view)) {
    // GTK hides a shown tooltip when it finds no widget with one under the pointer.
    gtk_widget_set_has_tooltip(view, FALSE);
    gtk_widget_trigger_tooltip_query(view);
    self->down_ = true;
  }
  return FALSE;
}

gboolean StaleTooltips::on_motion(GtkWidget* view, GdkEvent*, gpointer data) {
  auto* self = static_cast<StaleTooltips*>(data);
  // The engine answers GTK's query with what it found under the pointer, empty for nothing.
  if (self->down_) gtk_widget_set_has_tooltip(view, TRUE);
  self->down_ = false;
  return FALSE;
}

}  // namespace kelpa::platform::linux_desktop::stale_tooltips
