#pragma once
// The X server (Xorg 21, XWayland 22) gives each key to the window that has the input focus at
// that moment, and the window a shortcut shows has it only once the window manager mapped and
// focused it: tens of milliseconds on openbox, more on mutter and KWin, which check the user's
// time first. Keys typed at once after the shortcut (a text expander, a fast typist) went to
// the window that had the focus before, or to none. From the shortcut's press the program holds
// the keyboard itself, and hands what came meanwhile to the window shown once that has the
// focus. Pinned by KeysTypedAtOnceTest.* and KeysAfterShortcut.*. Remove this when the desktop
// shortcut services hand the keys typed after a shortcut to the window it shows.

#include <gtk/gtk.h>

#include <deque>
#include <functional>

#include "platform/linux/glib/glib_handles.hpp"

namespace kelpa::platform::linux_desktop::keys_after_shortcut {

// What decides what becomes of the keys held.
struct HoldState {
  // A window was shown for the shortcut.
  bool claimed = false;
  // That window is gone or hidden again.
  bool window_gone = false;
  // The X server's input focus is on that window.
  bool window_focused = false;
  // The longest hold is over.
  bool timed_out = false;
};

enum class HoldStep {
  keep,  // go on holding
  give,  // let the keyboard go, the held keys to the window
  drop,  // let the keyboard go, the held keys with it
};

HoldStep next_step(const HoldState& state);

// The program's one hold of the keyboard. UI thread only.
class KeyboardHold {
 public:
  KeyboardHold() = default;
  ~KeyboardHold();
  KeyboardHold(const KeyboardHold&) = delete;
  KeyboardHold& operator=(const KeyboardHold&) = delete;

  // Runs `action`, the shortcut's, holding the keyboard from then on. A hold that no window claimed
  // during the action ends with it: the keys typed after a shortcut that hid a window belong to the
  // window below.
  void around(const std::function<void()>& action);
  // Makes what a hold needs ahead of the first shortcut, whose hold then begins at once: made on
  // the shortcut's press, it cost the first press of a run several milliseconds.
  void make_ready();
  // `window` is shown for the shortcut being answered now: it gets the keys held once it has
  // the focus. Nothing when no hold is on.
  void claim(GtkWindow* window);

 private:
  static constexpr gint64 kLongestHoldUs = 2'000'000;
  static constexpr guint kCheckEveryMs = 5;
  static constexpr guint kLongestHandMs = 500;
  static gboolean on_key(GtkWidget* catcher, GdkEventKey* event, gpointer data);
  static gboolean on_check(gpointer data);
  static gboolean on_window_event(GtkWidget* window, GdkEvent* event, gpointer data);
  static gboolean on_give_soon(gpointer data);
  static gboolean on_hand_deadline(gpointer data);
  bool begin();
  void step();
  // The grab's end: the held keys go to the window once GTK has its focus, or are dropped.
  void end(bool give);
  void give();

  // The off-screen window the grab is on.
  GtkWidget* catcher_ = nullptr;
  bool holding_ = false;
  bool claimed_ = false;
  GWeakRef window_{};
  gint64 began_us_ = 0;
  guint check_ = 0;
  // From the grab's end until the keys are given: the window's key handler, and what ends it.
  gulong handing_ = 0;
  guint give_soon_ = 0;
  guint hand_deadline_ = 0;
  std::deque<GOwnedPtr<GdkEvent, gdk_event_free>> held_;
};

// The hold of the program's shortcuts.
KeyboardHold& keyboard_hold();

}  // namespace kelpa::platform::linux_desktop::keys_after_shortcut
