#pragma once
// The GLib default main context as the program's UI thread.

#include <thread>

#include "runtime/ui_thread.hpp"

namespace kelpa::platform::linux_desktop {

class GlibUiThread final : public runtime::UiThread {
 public:
  // The calling thread is the one that runs the default main context.
  GlibUiThread();
  void post(std::function<void()> work) override;
  void post_after(runtime::Millis delay, std::function<void()> work) override;
  bool is_ui_thread() const override;

 private:
  std::thread::id owner_;
};

}  // namespace kelpa::platform::linux_desktop
