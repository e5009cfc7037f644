#pragma once
// WebKitGTK (2.50) hands a key its page left unhandled back to the window, a second pass for the
// window's own keys, and lets a first pass on only when it is the second pass still owed. A key
// the page answered after its window was hidden leaves that pass owed for good (the handed-back
// key of a hidden window goes nowhere): the next first pass the engine lets on was taken by it,
// and is given to the page after all. Pinned by
// QuickBarProgramTest.EveryKeyArrivesWhenTheBarOpensAgainAfterEscape and KeyPasses.*. Remove this
// when the engine no longer waits for the handed-back key of a hidden view.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>

namespace kelpa::platform::linux_desktop::key_passes {

// A key press or release by what tells it from any other: the engine hands back a copy.
struct KeySeen {
  GdkEventType type = GDK_NOTHING;
  guint32 time = 0;
  guint16 keycode = 0;
  guint state = 0;
  guint keyval = 0;
  bool operator==(const KeySeen&) const = default;
};
KeySeen key_seen(const GdkEventKey& event);

// The latest first passes a view had, by which a second pass is known.
class KeysSeen {
 public:
  // The engine answers keys in order and within moments: a few are enough to know one again.
  static constexpr std::size_t kKept = 16;
  bool had(const KeySeen& key) const;
  void add(const KeySeen& key);

 private:
  std::deque<KeySeen> keys_;
};

// One view's passes. UI thread only.
class KeyPasses {
 public:
  // After the engine's own handler of key presses.
  void connect(WebKitWebView* view);
  // Before the engine: the engine's second pass of a key, handed back.
  bool is_second_pass(const GdkEventKey& event) const { return seen_.had(key_seen(event)); }
  // Before the engine, for a key that goes on to it.
  void to_view(const GdkEventKey& event, bool second_pass);

 private:
  static gboolean on_passed_by_view(GtkWidget* view, GdkEventKey* event, gpointer data);
  KeysSeen seen_;
  bool second_pass_ = false;
  bool redelivering_ = false;
};

}  // namespace kelpa::platform::linux_desktop::key_passes
