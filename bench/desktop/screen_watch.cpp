/*
 * Implements ScreenWatch over Xlib: the constructor opens the display, checks for XDamage and puts
 * a damage object on the root window; settle drains queued events and clears the damage gathered
 * so far; next_change waits on the X connection until a damage report or the deadline; look and
 * save each grab the whole root image, one to count pixels against the background and its
 * commonest colour, the other to write them out. Every method uses the display, root, damage
 * handle and screen size set here, and ok() reports whether that setup reached the damage object.
 */
#include "screen_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelpa::bench {

ScreenWatch::ScreenWatch() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  root_ = DefaultRootWindow(display_);
  int error_base = 0;
  // On failure damage_ stays 0, so ok() is false, while the open display is still closed by the
  // destructor.
  if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, root_, &attributes);
  width_ = static_cast<unsigned>(attributes.width);
  height_ = static_cast<unsigned>(attributes.height);
  // NonEmpty level: one notify when the damaged region goes from empty to non-empty, and none
  // after that until it is subtracted.
  damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
  XSync(display_, False);
}

ScreenWatch::~ScreenWatch() {
  if (damage_ != 0) XDamageDestroy(display_, damage_);
  if (display_ != nullptr) XCloseDisplay(display_);
}

void ScreenWatch::settle() {
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
  // Emptying the region re-arms the NonEmpty report, so only changes after this point give a
  // notify.
  XDamageSubtract(display_, damage_, None, None);
  XSync(display_, False);
}

bool ScreenWatch::next_change(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == event_base_ + XDamageNotify) {
        // Everything reported up to here is taken at once; the next report is a new change.
        XDamageSubtract(display_, damage_, None, None);
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Under a millisecond left truncates to zero and counts as past the deadline.
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    // Returns on data from the server or on the timeout; the loop then reads events and checks the
    // deadline again.
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

FrameLook ScreenWatch::look() {
  XImage* image = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  auto pixel_at = [image](unsigned x, unsigned y) -> std::uint32_t {
    if (image->bits_per_pixel == 32) {
      const char* row = image->data + static_cast<std::size_t>(y) * image->bytes_per_line;
      std::uint32_t value;
      std::memcpy(&value, row + static_cast<std::size_t>(x) * 4, 4);
      // Keeps the low 24 bits, so a differing top byte never splits one colour into two.
      return value & 0xffffff;
    }
    return static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) &
                                      0xffffff);
  };
  // The top-left pixel is the background. Example: 100 differing pixels, 90 white ground and 10
  // black text, give marked 100, ground 90 and ink 10.
  const std::uint32_t background = pixel_at(0, 0);
  std::unordered_map<std::uint32_t, std::size_t> counts;
  FrameLook look;
  for (unsigned y = 0; y < height_; ++y) {
    for (unsigned x = 0; x < width_; ++x) {
      const std::uint32_t pixel = pixel_at(x, y);
      if (pixel == background) continue;
      ++look.marked;
      ++counts[pixel];
    }
  }
  XDestroyImage(image);
  std::size_t ground = 0;
  // Ground is one of the counts summed into marked, so the subtraction cannot go below zero; with
  // no marked pixels both are 0.
  for (const auto& entry : counts) ground = std::max(ground, entry.second);
  look.ink = look.marked - ground;
  return look;
}

void ScreenWatch::save(const std::string& path) {
  XImage* image = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
  if (image == nullptr) return;
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fprintf(out, "P6\n%u %u\n255\n", width_, height_);
    for (unsigned y = 0; y < height_; ++y) {
      for (unsigned x = 0; x < width_; ++x) {
        const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        // Red comes from bits 16–23 of the pixel value, green from 8–15 and blue from 0–7.
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                      static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, out);
      }
    }
    std::fclose(out);
  }
  XDestroyImage(image);
}

}  // namespace kelpa::bench
