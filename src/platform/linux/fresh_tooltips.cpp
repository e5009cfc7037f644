/*
 * Keeps a copy of the view's last tooltip text. When a notification brings different non-empty
 * text, it clears the tooltip and sets it again, with a query after each step, so GTK hides the
 * old tooltip and places the new one afresh. A busy flag makes the notifications raised by those
 * steps return at once.
 */
#include "platform/linux/fresh_tooltips.hpp"

#include <string>

namespace kelpa::platform::linux_desktop {
namespace {

constexpr const char* kShownKey = "kelpa-shown-tooltip";
constexpr const char* kBusyKey = "kelpa-placing-tooltip";

void on_tooltip_text(GObject* object, GParamSpec*, gpointer) {
  GtkWidget* view = GTK_WIDGET(object);
  if (g_object_get_data(object, kBusyKey) != nullptr) return;
  gchar* text = gtk_widget_get_tooltip_text(view);
  const auto* before = static_cast<const std::string*>(g_object_get_data(object, kShownKey));
  // The comparison happens before the next line stores the new copy, which frees the old string.
  // Going from no text or to no text is never a replacement.
  const bool replaced = text != nullptr && before != nullptr && *before != text;
  g_object_set_data_full(object, kShownKey, text != nullptr ? new std::string(text) : nullptr,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  if (replaced) {
    // No text for a moment hides the shown tooltip; the new one is then placed from scratch.
    g_object_set_data(object, kBusyKey, GINT_TO_POINTER(1));
    gtk_widget_set_tooltip_text(view, nullptr);
    gtk_widget_trigger_tooltip_query(view);
    gtk_widget_set_tooltip_text(view, text);
    gtk_widget_trigger_tooltip_query(view);
    g_object_set_data(object, kBusyKey, nullptr);
  }
  g_free(text);
}

}  // namespace

void place_each_tooltip_afresh(WebKitWebView* view) {
  g_signal_connect(view, "notify::tooltip-text", G_CALLBACK(on_tooltip_text), nullptr);
}

}  // namespace kelpa::platform::linux_desktop
