#pragma once
// The asynchronous run time: a bounded pool of workers for short tasks, and dedicated threads
// for loops that run as long as the program. Every task receives a stop token; shutdown()
// requests stop everywhere and joins. A task that throws is caught: one line goes to standard
// error and the worker goes on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kelpa::runtime {

using Task = std::move_only_function<void(std::stop_token)>;

class Runtime {
 public:
  // `workers` threads (at least one) take short tasks in the order they were spawned.
  explicit Runtime(std::size_t workers = 4);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down.
  ~Runtime();

  // Queues a short task for the pool. At most `workers` tasks run at the same time; the rest
  // wait in the queue. False, and the task dropped, after shutdown began.
  bool spawn(Task task);

  // Runs a long-lived task on a thread of its own. False after shutdown began.
  bool spawn_dedicated(Task task);

  // Requests stop on every running task, drops the tasks still queued, and joins every
  // thread. Idempotent. Must not be called from a task of this run time.
  void shutdown();

  // Requested once shutdown begins; tasks may hand it to their waits.
  std::stop_token stop_token() const { return stop_.get_token(); }

  std::size_t worker_count() const { return workers_.size(); }

 private:
  void work(std::stop_token stop);

  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any queue_cv_;
  std::deque<Task> queue_;
  bool shutting_down_ = false;
  std::vector<std::jthread> workers_;
  std::list<std::jthread> dedicated_;
};

// Runs `task` with `stop`, catching anything it throws; `what` names the task in the line
// written to standard error.
void run_guarded(Task& task, std::stop_token stop, const char* what);

}  // namespace kelpa::runtime
