#pragma once
// WebKitGTK (2.50) over GTK 3 (3.24) keeps a shown tooltip until the pointer moves: a click or a
// key that changes what is under a still pointer leaves the old element's tooltip standing over
// the new content (after Expand, Stop or Sign in), and asking GTK again shows the same text,
// since the engine has not looked under the pointer since. The view's tooltip is taken down on
// every press of a button or a key and offered again at the pointer's next move, when the engine
// has looked. Pinned by PanelProgramTest.NoTooltipOutlivesTheClickThatChangedWhatIsUnderIt.
// Remove this when the engine tells its tooltip again after a layout under a still pointer.

#include <webkit2/webkit2.h>

namespace kelpa::platform::linux_desktop::stale_tooltips {

// One view's tooltips. UI thread only; the signals it connects have it as their data.
class StaleTooltips {
 public:
  void connect(WebKitWebView* view);

 private:
  static gboolean on_press(GtkWidget* view, GdkEvent*, gpointer data);
  static gboolean on_motion(GtkWidget* view, GdkEvent*, gpointer data);
  // Taken down by a press and not offered again yet.
  bool down_ = false;
};

}  // namespace kelpa::platform::linux_desktop::stale_tooltips
