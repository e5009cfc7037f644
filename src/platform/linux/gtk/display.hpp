#pragma once
// The desktop session's display and the GLib main loop that serves it: the program's UI thread.

namespace kelpa::platform::linux_desktop {

// From now on SIGINT, SIGTERM and SIGHUP end the main loop (or keep it from starting) instead of
// the process. Once, first thing, on the main thread.
void quit_on_signals();

// Connects GTK to the display: X11 where it can be opened (directly or through XWayland), else
// Wayland, unless the user chose a backend. False when there is no display to show windows on.
// Once, on the main thread, before any window exists.
bool init_display(int& argc, char**& argv);

// True on a Wayland display without X11: the desktop places every window itself (a move asked
// for is ignored), keeps no window above the others on request, and has no keys to grab.
bool desktop_places_windows();

// Serves the UI thread until the loop is asked to end, or the process is asked to stop (SIGINT,
// SIGTERM or SIGHUP, from quit_on_signals on); at once where it was asked to stop already.
void run_main_loop();

// Sends the requests still queued for the display (windows just hidden go away now).
void flush_display();

}  // namespace kelpa::platform::linux_desktop
