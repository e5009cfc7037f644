#pragma once
// WebKitGTK (2.50) learns what lies under the pointer only from the pointer's moves: a window
// moved or resized under a still pointer keeps the hover and the tooltip of what was there
// before. The pointer's place is told to the page again once the new layout is in. Pinned by
// WebViewTest.AResizedWindowTellsItsPageWhereTheStillPointerIs. Remove this when the engine
// looks again at what is under the pointer after its view's size or place changes.

#include <webkit2/webkit2.h>

namespace kelpa::platform::linux_desktop::pointer_replay {

// One view's replay, at most one pending at a time. UI thread only.
class PointerReplay {
 public:
  PointerReplay() = default;
  ~PointerReplay() { cancel(); }
  PointerReplay(const PointerReplay&) = delete;
  PointerReplay& operator=(const PointerReplay&) = delete;

  // After GTK's layout of the new size, which runs at a higher priority than idle work.
  void schedule(WebKitWebView* view);
  void cancel();

 private:
  static gboolean on_idle(gpointer data);
  WebKitWebView* view_ = nullptr;
  guint pending_ = 0;
};

}  // namespace kelpa::platform::linux_desktop::pointer_replay
