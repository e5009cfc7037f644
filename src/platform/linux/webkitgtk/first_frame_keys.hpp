#pragma once
// WebKitGTK (2.50): a page loaded while its window was hidden focuses its field (autofocus, or its
// script's own focus call) only when it first renders, after the window is shown. Keys that come
// before that frame, as when a busy desktop hands over the shortcut and the typing in one go,
// would reach no field: they wait for the page's next frame (a hidden page renders none), or a few
// moments at most. Pinned by WebViewTest.KeysThatComeWithTheFocusReachThePage and
// FirstFrameKeys.*. Remove this when the engine gives a page shown its focus before it renders.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/linux/glib/glib_handles.hpp"

namespace kelpa::platform::linux_desktop::first_frame_keys {

// What decides whether a key reaching the view is held.
struct KeyHoldState {
  // The engine's second pass of a key, handed back.
  bool second_pass = false;
  // The held keys are being given to the view now.
  bool giving = false;
  // The wait for the page's next frame lasts.
  bool waiting = false;
  // Keys held are still to be given.
  bool any_held = false;
};

// A first pass is held while the wait lasts, and after it while earlier keys are still held, so
// that the keys keep their order; a key being given, or a second pass, goes on.
bool holds(const KeyHoldState& state);

// One view's held keys. UI thread only.
class KeyHold {
 public:
  // `keep_alive` keeps the owner alive while the keys are given: a key may close its window.
  explicit KeyHold(std::function<std::shared_ptr<void>()> keep_alive)
      : keep_alive_(std::move(keep_alive)) {}
  ~KeyHold() { stop_waiting(); }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;

  // The view's window was shown: keys wait for its page's next frame.
  void start(WebKitWebView* view);
  // Before the engine: true when the key is held, to be given to the view later.
  bool take(const GdkEventKey& event, bool second_pass);
  // The window is going: nothing held is given.
  void drop();

 private:
  static constexpr guint kLongestHoldMs = 3000;
  struct FrameWait {
    std::weak_ptr<void> owner;
    KeyHold* hold = nullptr;
    unsigned number = 0;
  };
  static void on_next_frame(GObject* view, GAsyncResult* result, gpointer data);
  static gboolean on_deadline(gpointer data);
  void stop_waiting();
  void give();

  std::function<std::shared_ptr<void>()> keep_alive_;
  WebKitWebView* view_ = nullptr;
  // Keys that came after the window was shown and before its page's next frame, in order.
  std::deque<GOwnedPtr<GdkEvent, gdk_event_free>> held_;
  unsigned waits_ = 0;
  guint deadline_ = 0;
  bool giving_ = false;
};

}  // namespace kelpa::platform::linux_desktop::first_frame_keys
