/*
 * Tests a task runtime constructed with a worker count. spawn runs tasks that take a stop_token,
 * spawn_dedicated runs a long loop, and shutdown requests stop on the tasks' tokens, waits for
 * them and refuses later spawns. The cases check that a new task starts while others block, that
 * idle workers shrink back to the limit and are reused, that throwing tasks are reported on stderr
 * without ending the worker, and that move-only callables are accepted.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "runtime/notify.hpp"
#include "support/eventually.hpp"

namespace kelpa::runtime {
namespace {

// Bounded in real time only so that a fault fails the test instead of hanging it.
bool finished_soon(std::future<void>& done) {
  return done.wait_for(kelpa::testing::scaled(std::chrono::seconds(20))) ==
         std::future_status::ready;
}

TEST(Runtime, ATaskStartsAtOnceHoweverManyOthersWait) {
  // Eight tasks block with only 2 given to the constructor, so the ninth can start promptly only
  // if the runtime adds workers.
  Runtime runtime(2);
  Notify release;
  std::latch waiting(8);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(runtime.spawn([&](std::stop_token stop) {
      waiting.count_down();
      release.wait(stop);
      release.notify();  // pass the wake-up on to the next waiter
    }));
  }
  waiting.wait();
  std::promise<void> ran;
  auto done = ran.get_future();
  ASSERT_TRUE(runtime.spawn([&](std::stop_token) { ran.set_value(); }));
  EXPECT_TRUE(finished_soon(done));
  // One notify starts a chain: each released task passes the permit on, so all eight finish before
  // shutdown.
  release.notify();
  runtime.shutdown();
}

TEST(Runtime, FinishedWorkersStayUpToTheIdleLimitAndServeLaterTasks) {
  Runtime runtime(2);
  Notify release;
  std::latch started(6);
  std::atomic<int> finished{0};
  for (int i = 0; i < 6; ++i) {
    runtime.spawn([&](std::stop_token stop) {
      started.count_down();
      release.wait(stop);
      release.notify();
      ++finished;
    });
  }
  started.wait();
  // Six blocked tasks run on six workers even though the constructor was given 2.
  EXPECT_EQ(runtime.worker_count(), 6u);
  release.notify();
  // Once all tasks finish, workers beyond the idle limit of 2 exit; polling is needed because both
  // conditions can lag behind the notify.
  testing::eventually([&] { return finished.load() == 6 && runtime.worker_count() <= 2; },
                      {.limit = std::chrono::seconds(20), .pause = std::chrono::milliseconds(1)});
  EXPECT_EQ(finished.load(), 6);
  EXPECT_EQ(runtime.worker_count(), 2u);
  std::promise<void> ran;
  auto done = ran.get_future();
  runtime.spawn([&](std::stop_token) { ran.set_value(); });
  EXPECT_TRUE(finished_soon(done));
  // The later task runs on a surviving worker without pushing the count past the limit.
  EXPECT_LE(runtime.worker_count(), 2u);
}

TEST(Runtime, ShutdownStopsLoopsAndRefusesNewWork) {
  Runtime runtime(1);
  std::atomic<bool> loop_saw_stop{false};
  std::latch loop_started(1);
  ASSERT_TRUE(runtime.spawn_dedicated([&](std::stop_token stop) {
    loop_started.count_down();
    Notify never;
    if (never.wait(stop) == WakeReason::stopped) loop_saw_stop.store(true);
  }));
  loop_started.wait();
  runtime.shutdown();
  // shutdown returns only after the dedicated loop has seen the stop and finished, so the flag is
  // already set.
  EXPECT_TRUE(loop_saw_stop.load());
  EXPECT_TRUE(runtime.stop_token().stop_requested());
  // After shutdown, both spawn forms return false.
  EXPECT_FALSE(runtime.spawn([](std::stop_token) {}));
  EXPECT_FALSE(runtime.spawn_dedicated([](std::stop_token) {}));
  runtime.shutdown();  // a second shutdown does nothing
}

TEST(Runtime, ShutdownStopsTheWaitsOfRunningTasks) {
  Runtime runtime(1);
  std::latch started(3);
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    runtime.spawn([&](std::stop_token stop) {
      started.count_down();
      Notify never;
      if (never.wait(stop) == WakeReason::stopped) ++stopped;
    });
  }
  started.wait();
  runtime.shutdown();
  // All three blocked waits end as stopped, and no workers remain after shutdown.
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_EQ(runtime.worker_count(), 0u);
}

TEST(Runtime, AThrowingTaskLeavesTheWorkerServing) {
  Runtime runtime(1);
  std::latch after(1);
  ::testing::internal::CaptureStderr();
  runtime.spawn([](std::stop_token) { throw std::runtime_error("boom"); });
  runtime.spawn([](std::stop_token) { throw 42; });
  runtime.spawn([&](std::stop_token) { after.count_down(); });
  // The third task running shows that the worker survived both throws.
  after.wait();
  runtime.shutdown();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Kelpa Timer couldn't finish a task: boom\n"), std::string::npos) << err;
  // Exactly two lines, one for each throwing task; the std::runtime_error line carries its what()
  // text, while the test leaves the wording for the thrown int open.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

TEST(Runtime, MoveOnlyTasksAreAccepted) {
  Runtime runtime(1);
  auto owned = std::make_unique<int>(3);
  std::latch done(1);
  int seen = 0;
  // The lambda owns a unique_ptr, so it can only be moved, and spawn must accept it that way.
  runtime.spawn([owned = std::move(owned), &seen, &done](std::stop_token) {
    seen = *owned;
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace kelpa::runtime
