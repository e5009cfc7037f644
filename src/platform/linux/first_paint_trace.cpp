#include "platform/linux/first_paint_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelpa::platform::linux_desktop {
namespace {

bool armed = false;

void on_after_paint(GdkFrameClock* clock, gpointer) {
  std::fputs("first paint\n", stderr);
  std::fflush(stderr);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_after_paint), nullptr);
}

// The frame after the load: it is painted, whatever else asked for it or not.
gboolean on_tick(GtkWidget* view, GdkFrameClock* clock, gpointer) {
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
  gtk_widget_queue_draw(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void trace_first_paint_after_load(GtkWidget* view) {
  static const bool wanted = [] {
    const char* value = std::getenv("KELPA_TRACE_FIRST_PAINT");
    return value != nullptr && std::string_view(value) == "1";
  }();
  if (!wanted || armed) return;
  armed = true;
  // Tick callbacks run only while the widget is mapped: a hidden window paints nothing.
  gtk_widget_add_tick_callback(view, &on_tick, nullptr, nullptr);
}

}  // namespace kelpa::platform::linux_desktop
