#pragma once
// WebKitGTK (2.50) over GTK 3 (3.24) shows tooltips for what was under a still pointer when a
// click or a key changed the page or the window: GTK hides the tooltip at the press, but the
// engine, told the pointer again after the window's resize (pointer_replay) or a layout, asks GTK
// to show one at once — after Expand, "Timesheet, settings, sign out, quit" over the timer's
// figures, past the screen's edge. From a press of a button or a key until the pointer really
// moves, the view shows no tooltip. Pinned by
// PanelProgramTest.NoTooltipOutlivesTheClickThatChangedWhatIsUnderIt. Remove this when the engine
// leaves a still pointer's tooltip alone after a layout.

#include <webkit2/webkit2.h>

namespace kelpa::platform::linux_desktop::stale_tooltips {

// One view's tooltips. UI thread only; the signals it connects have it as their data.
class StaleTooltips {
 public:
  void connect(WebKitWebView* view);

 private:
  static gboolean on_press(GtkWidget* view, GdkEvent*, gpointer data);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_query(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data);
  // A press came and the pointer has not moved since.
  bool held_ = false;
};

}  // namespace kelpa::platform::linux_desktop::stale_tooltips
