/*
 * Runs posted work on the GLib default main context. Each job is copied to the heap and attached
 * as a one-shot source, which frees it through its destroy notify once it has run or is dropped.
 * An exception derived from std::exception is written to standard error, so one failing job
 * doesn't stop the loop.
 */
#include "platform/linux/glib/glib_ui_thread.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace kelpa::platform::linux_desktop {
namespace {

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kelpa Timer couldn't finish work on the UI thread: %s\n", e.what());
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GlibUiThread::GlibUiThread() : owner_(std::this_thread::get_id()) {}

void GlibUiThread::post(std::function<void()> work) {
  // An idle source keeps posting order and never runs inside the posting call, unlike
  // g_main_context_invoke on the owning thread.
  GSource* source = g_idle_source_new();
  // Idle sources start at the lower idle priority; default priority puts posted work beside
  // ordinary events instead of behind them.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)),
                        free_posted);
  g_source_attach(source, g_main_context_default());
  // The context holds its own reference after attaching, so the source lives until it is removed.
  g_source_unref(source);
}

void GlibUiThread::post_after(runtime::Millis delay, std::function<void()> work) {
  // A negative delay is clamped to zero, so -5 ms runs as soon as the loop reaches it.
  GSource* source =
      g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)),
                        free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool GlibUiThread::is_ui_thread() const { return std::this_thread::get_id() == owner_; }

}  // namespace kelpa::platform::linux_desktop
