#include "platform/linux/webkitgtk/key_passes.hpp"

#include <algorithm>

namespace kelpa::platform::linux_desktop::key_passes {

KeySeen key_seen(const GdkEventKey& event) {
  return {event.type, event.time, event.hardware_keycode, event.state, event.keyval};
}

bool KeysSeen::had(const KeySeen& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void KeysSeen::add(const KeySeen& key) {
  keys_.push_back(key);
  if (keys_.size() > kKept) keys_.pop_front();
}

void KeyPasses::connect(WebKitWebView* view) {
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_passed_by_view), this);
}

void KeyPasses::to_view(const GdkEventKey& event, bool second_pass) {
  if (!second_pass) seen_.add(key_seen(event));
  second_pass_ = second_pass;
}

// After the engine, which lets a key on only when it is a second pass: a first pass it let on
// was taken by the pass still owed, which is done now.
gboolean KeyPasses::on_passed_by_view(GtkWidget* view, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KeyPasses*>(data);
  if (self->second_pass_ || self->redelivering_) return FALSE;
  self->redelivering_ = true;
  gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  self->redelivering_ = false;
  return TRUE;
}

}  // namespace kelpa::platform::linux_desktop::key_passes
