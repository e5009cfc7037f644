#include "platform/linux/webkitgtk/stale_tooltips.hpp"

namespace kelpa::platform::linux_desktop::stale_tooltips {

void StaleTooltips::connect(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query), this);
}

gboolean StaleTooltips::on_press(GtkWidget* view, GdkEvent*, gpointer data) {
  static_cast<StaleTooltips*>(data)->held_ = true;
  // Asked now, GTK finds none and takes down one that is shown.
  gtk_widget_trigger_tooltip_query(view);
  return FALSE;
}

gboolean StaleTooltips::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  // Only the pointer's own moves: pointer_replay's told place is no move of the user's.
  if (event->send_event == 0) static_cast<StaleTooltips*>(data)->held_ = false;
  return FALSE;
}

gboolean StaleTooltips::on_query(GtkWidget* view, gint, gint, gboolean keyboard, GtkTooltip*,
                                 gpointer data) {
  // The engine's own handler, which answers with its last text, is not asked.
  if (static_cast<StaleTooltips*>(data)->held_ && !keyboard)
    g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

}  // namespace kelpa::platform::linux_desktop::stale_tooltips
