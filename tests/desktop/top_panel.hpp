#pragma once
// A panel along the top of the test's screen, as many desktops have: a dock window that keeps
// its height out of the work area, for as long as the object lives.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelpa::desktop_tests {

class TopPanel {
 public:
  // `height` in device pixels. Not shown when the display can't be opened (`shown()` false).
  explicit TopPanel(int height) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                  0x2b2b33);
    Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    XStoreName(display_, window_, "Test panel");
    XMapWindow(display_, window_);
    XFlush(display_);
  }
  ~TopPanel() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  TopPanel(const TopPanel&) = delete;
  TopPanel& operator=(const TopPanel&) = delete;

  bool shown() const { return display_ != nullptr; }

  // Mapped again: a window manager that was still starting when the panel first came may have
  // passed over its struts.
  void map_again() {
    if (display_ == nullptr) return;
    XUnmapWindow(display_, window_);
    XMapWindow(display_, window_);
    XFlush(display_);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

}  // namespace kelpa::desktop_tests
