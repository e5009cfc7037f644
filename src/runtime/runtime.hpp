#pragma once
// The asynchronous run time: short tasks, each started at once on a worker of its own, and
// dedicated threads for loops that run as long as the program. No task waits for another:
// however many tasks are waiting (a sign-in's loopback wait, a hung request, a retry's sleep),
// a new one starts at once, on an idle worker or on a new one. Finished workers stay for later
// tasks, up to a few. Every task receives a stop token; shutdown() requests stop everywhere and
// joins. A task that throws is caught: one line goes to standard error and the worker goes on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kelpa::runtime {

using Task = std::move_only_function<void(std::stop_token)>;

class Runtime {
 public:
  // At most `idle_workers` finished workers wait for later tasks; the others end.
  explicit Runtime(std::size_t idle_workers = 4);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down.
  ~Runtime();

  // Starts a short task at once. Should the system refuse a new thread, the task waits for
  // the next worker that becomes free. False, and the task dropped, after shutdown began.
  bool spawn(Task task);

  // Runs a long-lived task on a thread of its own. False after shutdown began.
  bool spawn_dedicated(Task task);

  // Requests stop on every running task, drops the tasks still queued, and joins every
  // thread. Idempotent. Must not be called from a task of this run time.
  void shutdown();

  // Requested once shutdown begins; tasks may hand it to their waits.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Workers alive now, busy or idle (the dedicated threads not counted).
  std::size_t worker_count();

 private:
  struct Worker {
    std::jthread thread;
    bool ended = false;
  };
  void work(Worker& self, std::stop_token stop);
  // With `mutex_` held: moves the workers that ended out, to be joined without the lock.
  std::list<Worker> take_ended_locked();

  const std::size_t idle_limit_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any queue_cv_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
  std::list<Worker> workers_;
  std::list<std::jthread> dedicated_;
};

// Runs `task` with `stop`, catching anything it throws; `what` names the task in the line
// written to standard error.
void run_guarded(Task& task, std::stop_token stop, const char* what);

}  // namespace kelpa::runtime
