#pragma once
// A start-up trace for the benchmarks: with KELPA_TRACE_FIRST_PAINT=1 in the environment,
// "first paint" goes to standard error once, when a window has painted the first frame after
// its web view's page finished loading.

#include <gtk/gtk.h>

namespace kelpa::platform::linux_desktop {

// Called when a web view's page finished loading; UI thread. Does nothing without the trace,
// or once the line was written or is on its way.
void trace_first_paint_after_load(GtkWidget* view);

}  // namespace kelpa::platform::linux_desktop
