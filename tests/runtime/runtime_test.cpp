#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <stdexcept>

#include "runtime/notify.hpp"

namespace kelpa::runtime {
namespace {

TEST(Runtime, NeverRunsMoreShortTasksAtOnceThanItHasWorkers) {
  Runtime runtime(2);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<bool> open{false};
  Notify gate;
  std::latch finished(6);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runtime.spawn([&](std::stop_token) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      while (!open.load()) {
        // Only the gate's opening lets a task finish; pass the wake-up on to the next one.
        gate.wait();
        gate.notify();
      }
      --running;
      finished.count_down();
    }));
  }
  open.store(true);
  gate.notify();
  finished.wait();
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
}

TEST(Runtime, ShutdownStopsLoopsAndRefusesNewWork) {
  Runtime runtime(1);
  std::atomic<bool> loop_saw_stop{false};
  std::latch loop_started(1);
  ASSERT_TRUE(runtime.spawn_dedicated([&](std::stop_token stop) {
    loop_started.count_down();
    Notify never;
    if (never.wait(stop) == WaitResult::stopped) loop_saw_stop.store(true);
  }));
  loop_started.wait();
  runtime.shutdown();
  EXPECT_TRUE(loop_saw_stop.load());
  EXPECT_TRUE(runtime.stop_token().stop_requested());
  EXPECT_FALSE(runtime.spawn([](std::stop_token) {}));
  EXPECT_FALSE(runtime.spawn_dedicated([](std::stop_token) {}));
  runtime.shutdown();  // a second shutdown does nothing
}

TEST(Runtime, QueuedTasksAreDroppedAtShutdown) {
  Runtime runtime(1);
  std::latch blocker_started(1);
  std::atomic<bool> queued_ran{false};
  runtime.spawn([&](std::stop_token stop) {
    blocker_started.count_down();
    Notify never;
    never.wait(stop);
  });
  blocker_started.wait();
  runtime.spawn([&](std::stop_token) { queued_ran.store(true); });
  runtime.shutdown();
  EXPECT_FALSE(queued_ran.load());
}

TEST(Runtime, AThrowingTaskLeavesTheWorkerServing) {
  Runtime runtime(1);
  std::latch after(1);
  testing::internal::CaptureStderr();
  runtime.spawn([](std::stop_token) { throw std::runtime_error("boom"); });
  runtime.spawn([](std::stop_token) { throw 42; });
  runtime.spawn([&](std::stop_token) { after.count_down(); });
  after.wait();
  runtime.shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Kelpa Timer couldn't finish a task: boom\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

TEST(Runtime, MoveOnlyTasksAreAccepted) {
  Runtime runtime(1);
  auto owned = std::make_unique<int>(3);
  std::latch done(1);
  int seen = 0;
  runtime.spawn([owned = std::move(owned), &seen, &done](std::stop_token) {
    seen = *owned;
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace kelpa::runtime
