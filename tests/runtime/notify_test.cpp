/*
 * Tests a notification primitive that stores at most one permit: notify() before a wait leaves a
 * permit that the next wait consumes, notify() wakes a thread that is already waiting, and a stop
 * token or a timeout ends a wait. It also checks sleep_for against both the fake clock and the
 * real SystemClock.
 */
#include "runtime/notify.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_platform/fake_clock.hpp"

namespace kelpa::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Notify, ManyNotificationsBeforeAWaitStoreOnePermit) {
  fake_platform::FakeClock clock;
  Notify notify;
  notify.notify();
  notify.notify();
  notify.notify();
  // Three notify calls collapse into one permit, so the first timed wait returns notified and the
  // second runs out.
  EXPECT_EQ(notify.wait_for(clock, 30s), WakeReason::notified);
  EXPECT_EQ(notify.wait_for(clock, 30s), WakeReason::timed_out);
  // The permit was used up without the clock moving; only the second wait ran out.
  EXPECT_EQ(clock.waits().size(), 2u);
}

TEST(Notify, NotificationWakesAThreadThatAlreadyWaits) {
  Notify notify;
  WakeReason result = WakeReason::timed_out;
  std::jthread waiter([&] { result = notify.wait(); });
  // The notify may land before or after the thread starts waiting, and the wait must report
  // notified either way, because a stored permit is served as well.
  notify.notify();
  waiter.join();
  EXPECT_EQ(result, WakeReason::notified);
  // The wake-up consumed the permit, so none is left for take_ready.
  EXPECT_FALSE(notify.take_ready());
}

TEST(Notify, StopEndsTheWaitWithoutTakingAPermit) {
  Notify notify;
  std::stop_source stop;
  WakeReason result = WakeReason::notified;
  std::jthread waiter([&] { result = notify.wait(stop.get_token()); });
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(result, WakeReason::stopped);

  notify.notify();
  EXPECT_EQ(notify.wait(stop.get_token()), WakeReason::notified)
      << "a stored permit is served even after stop";
}

TEST(Notify, RealClockTimedWaitRunsOut) {
  SystemClock clock;
  Notify notify;
  // With no permit, a 1 ms wait on the real clock times out, while a zero-length wait still
  // returns notified once a permit is stored, so the permit is checked before the deadline.
  EXPECT_EQ(notify.wait_for(clock, 1ms), WakeReason::timed_out);
  notify.notify();
  EXPECT_EQ(notify.wait_for(clock, 0ms), WakeReason::notified);
}

TEST(SleepFor, GoesThroughTheClockAndStopsEarlyOnRequest) {
  fake_platform::FakeClock clock(1000);
  // sleep_for returns true when the full time passes; on the fake clock that is one recorded 600
  // ms wait that moves time from 1000 to 1600 ms.
  EXPECT_TRUE(sleep_for(clock, 600ms));
  EXPECT_EQ(clock.now_ms(), 1600);
  ASSERT_EQ(clock.waits().size(), 1u);
  EXPECT_EQ(clock.waits()[0], 600ms);

  std::stop_source stop;
  stop.request_stop();
  // With stop already requested, sleep_for returns false.
  EXPECT_FALSE(sleep_for(clock, 600ms, stop.get_token()));

  SystemClock real;
  std::stop_source real_stop;
  bool finished = true;
  // An hour-long sleep on the real clock must return false soon after request_stop, or the join
  // below would block.
  std::jthread sleeper(
      [&] { finished = sleep_for(real, std::chrono::hours(1), real_stop.get_token()); });
  real_stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace kelpa::runtime
