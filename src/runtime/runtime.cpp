#include "runtime/runtime.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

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

Runtime::Runtime(std::size_t idle_workers) : idle_limit_(idle_workers) {}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(Task task) {
  std::list<Worker> ended;  // joined after the lock is released
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return false;
    queue_.push_back(std::move(task));
    ended = take_ended_locked();
    // Each idle worker takes one queued task; any task beyond them gets a worker of its own.
    if (queue_.size() > idle_) {
      try {
        Worker& worker = workers_.emplace_back();
        worker.thread =
            std::jthread([this, &worker, stop = stop_.get_token()] { work(worker, stop); });
      } catch (const std::system_error& e) {
        workers_.pop_back();
        std::fprintf(stderr,
                     "Kelpa Timer couldn't start a thread for a task: %s; it waits for a free "
                     "one\n",
                     e.what());
      }
    }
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
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    shutting_down_ = true;
    dropped.swap(queue_);
    // The nodes keep their addresses, which the workers refer to.
    workers.splice(workers.end(), workers_);
  }
  stop_.request_stop();
  queue_cv_.notify_all();
  for (auto& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  // No thread can be added any more: shutting_down_ is set.
  for (auto& thread : dedicated_) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t Runtime::worker_count() {
  std::lock_guard lock(mutex_);
  std::size_t alive = 0;
  for (const Worker& worker : workers_) alive += worker.ended ? 0 : 1;
  return alive;
}

std::list<Runtime::Worker> Runtime::take_ended_locked() {
  std::list<Worker> ended;
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), workers_, it);
    it = next;
  }
  return ended;
}

void Runtime::work(Worker& self, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      // Enough workers wait already: this one ends rather than sit idle.
      if (idle_ >= idle_limit_ || stop.stop_requested()) break;
      ++idle_;
      const bool got = queue_cv_.wait(lock, stop, [this] { return !queue_.empty(); });
      --idle_;
      if (!got) break;
    }
    {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(task, stop, "a task");
      // What the task held goes before the lock is taken again.
    }
    lock.lock();
  }
  self.ended = true;
}

}  // namespace kelpa::runtime
