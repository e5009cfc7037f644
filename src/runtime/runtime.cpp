#include "runtime/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kelpa::runtime {

void run_guarded(Task& task, std::stop_token stop, const char* what) {
  try {
    task(std::move(stop));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kelpa Timer couldn't finish %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "Kelpa Timer couldn't finish %s: unknown failure\n", what);
  }
}

Runtime::Runtime(std::size_t workers) {
  const std::size_t count = std::max<std::size_t>(workers, 1);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] { work(stop_.get_token()); });
  }
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return false;
    queue_.push_back(std::move(task));
  }
  queue_cv_.notify_one();
  return true;
}

bool Runtime::spawn_dedicated(Task task) {
  std::lock_guard lock(mutex_);
  if (shutting_down_) return false;
  dedicated_.emplace_back([task = std::move(task), stop = stop_.get_token()]() mutable {
    run_guarded(task, stop, "a background loop");
  });
  return true;
}

void Runtime::shutdown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    shutting_down_ = true;
    dropped.swap(queue_);
  }
  stop_.request_stop();
  queue_cv_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // No thread can be added any more: shutting_down_ is set.
  for (auto& thread : dedicated_) {
    if (thread.joinable()) thread.join();
  }
}

void Runtime::work(std::stop_token stop) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!queue_cv_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task, stop, "a task");
  }
}

}  // namespace kelpa::runtime
