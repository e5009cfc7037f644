/*
 * Holds a view's first-pass keys from start() until its page's next frame or a 3000 ms deadline,
 * whichever comes first, then hands them to the view in order. start runs a frame-waiting script
 * and arms the timeout; both paths end in give(). A numbered FrameWait with a weak owner lets a
 * late script answer be ignored. take asks holds() with giving_, so keys being handed over pass on
 * instead of being held again.
 */
#include "platform/linux/webkitgtk/first_frame_keys.hpp"

#include <utility>

#include "platform/linux/shell/bridge_scripts.hpp"

namespace kelpa::platform::linux_desktop::first_frame_keys {
namespace {

// Resolves on the first animation frame after the page is visible; a hidden page first waits for
// visibilitychange.
constexpr const char* kNextFrameScript = R"(await new Promise((rendered) => {
      const next = () => requestAnimationFrame(() => rendered());
      if (document.visibilityState === 'visible') next();
      else document.addEventListener('visibilitychange', next, { once: true });
    });)";

}  // namespace

bool holds(const KeyHoldState& state) {
  return !state.second_pass && !state.giving && (state.waiting || state.any_held);
}

void KeyHold::start(WebKitWebView* view) {
  // A nonzero deadline_ marks a running wait, so a second start during one arms no second wait or
  // timeout.
  if (view == nullptr || deadline_ != 0) return;
  view_ = view;
  // The answer can come after the window is gone, or after its keys were given at the deadline:
  // it counts only for the wait that asked.
  auto* asker = new FrameWait{keep_alive_(), this, ++waits_};
  webkit_web_view_call_async_javascript_function(view, kNextFrameScript, -1, nullptr, kBridgeWorld,
                                                 nullptr, nullptr, on_next_frame, asker);
  deadline_ = g_timeout_add(kLongestHoldMs, on_deadline, this);
}

bool KeyHold::take(const GdkEventKey& event, bool second_pass) {
  if (!holds({second_pass, giving_, deadline_ != 0, !held_.empty()})) return false;
  // The caller's event is copied; GOwnedPtr frees each copy with gdk_event_free.
  held_.emplace_back(gdk_event_copy(reinterpret_cast<const GdkEvent*>(&event)));
  return true;
}

void KeyHold::drop() {
  stop_waiting();
  held_.clear();
  view_ = nullptr;
}

void KeyHold::stop_waiting() {
  if (deadline_ != 0) g_source_remove(deadline_);
  deadline_ = 0;
}

void KeyHold::on_next_frame(GObject* view, GAsyncResult* result, gpointer data) {
  // Owns the FrameWait, so it is freed on every path out.
  std::unique_ptr<FrameWait> asker(static_cast<FrameWait*>(data));
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  auto owner = asker->owner.lock();
  // The owner is checked first, so hold is read only while it lives. Example: start (waits_ 1),
  // deadline gives, start again (waits_ 2): the first answer carries 1 and does nothing.
  if (owner && asker->hold->deadline_ != 0 && asker->hold->waits_ == asker->number)
    asker->hold->give();
}

gboolean KeyHold::on_deadline(gpointer data) {
  auto* self = static_cast<KeyHold*>(data);
  // Zeroed before give(), so stop_waiting never removes this running source.
  self->deadline_ = 0;
  self->give();
  return G_SOURCE_REMOVE;
}

void KeyHold::give() {
  // Keeps the owner alive until the loop ends, since a key may close the window.
  auto alive = keep_alive_();
  stop_waiting();
  // Empties held_ first, so holds() sees no keys still held.
  auto keys = std::exchange(held_, {});
  giving_ = true;
  for (const auto& key : keys) {
    // Checked for each key: a key handed over may lead to drop(), which clears view_.
    if (view_ != nullptr) gtk_widget_event(GTK_WIDGET(view_), key.get());
  }
  giving_ = false;
}

}  // namespace kelpa::platform::linux_desktop::first_frame_keys
