#pragma once
// Watches the X screen's pixels: every change the server reports (XDamage on the root window)
// is read back, so "the first frame that shows content" is judged on what is on screen.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace kelpa::bench {

// What a frame shows: the pixels that differ from the screen's background (a window's), and of
// those the ink: every pixel not of the window's own ground, the commonest colour of them. A
// blank page has almost no ink; text and pictures bring it.
struct FrameLook {
  std::size_t marked = 0;
  std::size_t ink = 0;
};

class ScreenWatch {
 public:
  // On the display of $DISPLAY; ok() says whether it opened and has XDamage.
  ScreenWatch();
  ~ScreenWatch();
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;
  bool ok() const { return damage_ != 0; }

  // Forgets the changes reported so far, after the screen has calmed down from earlier runs.
  void settle();
  // Waits for the first change after which the screen satisfies `shows`; gives the steady time
  // at which the server's report of that change arrived, or none after `limit`.
  template <class Shows>
  std::optional<std::chrono::steady_clock::time_point> wait_for(Shows shows,
                                                                std::chrono::milliseconds limit);

  // The look of the screen now, by the rules of FrameLook.
  FrameLook look();
  // Writes the screen as a binary PPM (for checking what a rule saw).
  void save(const std::string& path);

 private:
  bool next_change(std::chrono::steady_clock::time_point deadline);

  // Xlib's types stay in the source file: its macros would clash with the names of others.
  ::_XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned long damage_ = 0;
  int event_base_ = 0;
  unsigned width_ = 0, height_ = 0;
};

template <class Shows>
std::optional<std::chrono::steady_clock::time_point> ScreenWatch::wait_for(
    Shows shows, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (next_change(deadline)) {
    const auto at = std::chrono::steady_clock::now();
    if (shows(look())) return at;
  }
  return std::nullopt;
}

}  // namespace kelpa::bench
