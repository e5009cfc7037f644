#pragma once
// The desktop session's display and the GLib main loop that serves it: the program's UI thread.

namespace kelpa::platform::linux_desktop {

// Connects GTK to the display, preferring the X11 backend unless the user chose one. False when
// there is no display to show windows on. Once, on the main thread, before any window exists.
bool init_display(int& argc, char**& argv);

// Serves the UI thread until the loop is asked to end, or the process is asked to stop (SIGINT,
// SIGTERM or SIGHUP, from init_display on).
void run_main_loop();

// Sends the requests still queued for the display (windows just hidden go away now).
void flush_display();

}  // namespace kelpa::platform::linux_desktop
