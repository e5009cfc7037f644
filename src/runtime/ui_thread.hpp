#pragma once
// Posting work to the UI thread. The GLib main loop is the UI thread of the program; tests use
// ManualUiThread and run the queued work themselves.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/one_shot.hpp"

namespace kelpa::runtime {

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Queues `work` to run on the UI thread, after everything posted before it. Safe from any
  // thread, including the UI thread itself (the work then runs later, not inside the call).
  virtual void post(std::function<void()> work) = 0;
  // Queues `work` to run on the UI thread once `delay` has passed: a timer of the UI thread's
  // own loop, so waiting for it holds no thread. Safe from any thread.
  virtual void post_after(Millis delay, std::function<void()> work) = 0;
  virtual bool is_ui_thread() const = 0;
};

// A queue that the test drains. The thread that made it counts as the UI thread, as does the
// thread running run_pending().
class ManualUiThread final : public UiThread {
 public:
  ManualUiThread();
  void post(std::function<void()> work) override;
  void post_after(Millis delay, std::function<void()> work) override;
  bool is_ui_thread() const override;

  // The delays of the timers not yet fired, in the order they were set.
  std::vector<Millis> timers() const;
  // Fires every timer set so far (their work joins the queue in the order they were set), then
  // runs the queue as run_pending() does. Returns how many items ran.
  std::size_t fire_timers();

  // Runs everything queued, including work posted while running, until the queue is empty.
  // Returns how many items ran.
  std::size_t run_pending();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::pair<Millis, std::function<void()>>> timers_;
  std::thread::id owner_;
};

// Runs `fn` on the UI thread and waits for its result: directly when already on the UI thread,
// else posted. None when `stop` is requested first or the UI thread dropped the work unrun.
template <class F>
auto call_on_ui(UiThread& ui, F fn, std::stop_token stop = {})
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                        std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto run = [&fn]() -> Out {
    if constexpr (std::is_void_v<R>) {
      fn();
      return std::monostate{};
    } else {
      return fn();
    }
  };
  if (ui.is_ui_thread()) return run();
  auto [sender, receiver] = make_one_shot<Out>();
  auto shared_sender = std::make_shared<OneShotSender<Out>>(std::move(sender));
  auto shared_fn = std::make_shared<F>(std::move(fn));
  ui.post([shared_sender, shared_fn] {
    if constexpr (std::is_void_v<R>) {
      (*shared_fn)();
      shared_sender->send(std::monostate{});
    } else {
      shared_sender->send((*shared_fn)());
    }
  });
  auto got = receiver.wait(stop);
  if (!got) return std::nullopt;
  return std::move(*got);
}

}  // namespace kelpa::runtime
