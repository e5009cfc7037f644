// Preloaded into a program the desktop bench starts (LD_PRELOAD), so that the program and the
// bare one are timed by the same marks: when GTK has its display, when the first web view is
// asked to load its page, when that page is committed and when it has finished loading. Each
// mark is a line "name seconds" (the monotonic clock, as the bench's steady clock) appended to
// the file KELPA_BENCH_MARKS names. Nothing in either program knows of it.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string& marks_file() {
  static std::string file;
  return file;
}

void mark(const char* name) {
  if (marks_file().empty()) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (FILE* out = std::fopen(marks_file().c_str(), "a")) {
    std::fprintf(out, "%s %.6f\n", name,
                 static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
    std::fclose(out);
  }
}

// Taken before anything runs; the processes the program starts (its web processes) don't get it.
__attribute__((constructor)) void take_setting() {
  if (const char* file = std::getenv("KELPA_BENCH_MARKS")) marks_file() = file;
  unsetenv("KELPA_BENCH_MARKS");
  unsetenv("LD_PRELOAD");
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The first view that loads: the popover's, or the bare program's only one.
void watch_first_load(WebKitWebView* view) {
  static bool watching = false;
  if (watching) return;
  watching = true;
  mark("load");
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) mark("committed");
                     if (event == WEBKIT_LOAD_FINISHED) mark("finished");
                   }),
                   nullptr);
}

}  // namespace

extern "C" {

gboolean gtk_init_check(int* argc, char*** argv) {
  const gboolean ok = next<gboolean (*)(int*, char***)>("gtk_init_check")(argc, argv);
  mark("gtk");
  return ok;
}

void gtk_init(int* argc, char*** argv) {
  next<void (*)(int*, char***)>("gtk_init")(argc, argv);
  mark("gtk");
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  watch_first_load(view);
  next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
}

void webkit_web_view_load_html(WebKitWebView* view, const gchar* content, const gchar* base_uri) {
  watch_first_load(view);
  next<void (*)(WebKitWebView*, const gchar*, const gchar*)>("webkit_web_view_load_html")(
      view, content, base_uri);
}

}  // extern "C"
