/*
 * Checks a periodic ticker driven by a fake clock that records each wait it is asked for and moves
 * its time by that amount, so each test reads the schedule from clock.waits() and now_ms(). The
 * cases cover the first tick, ticks that fell behind, a restart that drops missed ticks, and a
 * stop token that ends tick().
 */
#include "runtime/interval.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform/fake_clock.hpp"

namespace kelpa::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Interval, FirstTickAtOnceThenOnePeriodApart) {
  fake_platform::FakeClock clock(0);
  Interval interval(clock, 1s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(interval.tick());
  // Three ticks record only two waits: the first tick comes at 0 ms and each later one waits 1000
  // ms, so the clock ends at 2000 ms.
  EXPECT_EQ(clock.waits(), (std::vector<Millis>{1000ms, 1000ms}));
  EXPECT_EQ(clock.now_ms(), 2000);
  EXPECT_EQ(interval.ticks(), 3u);
}

TEST(Interval, TicksThatFellBehindComeWithoutWaiting) {
  fake_platform::FakeClock clock(0);
  Interval interval(clock, 1s);
  ASSERT_TRUE(interval.tick());
  clock.advance(3500ms);  // the computer slept
  // At 3500 ms the ticks due at 1000, 2000 and 3000 ms are all past, so each returns without
  // asking the clock to wait.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(interval.tick());
  EXPECT_TRUE(clock.waits().empty()) << "ticks 2 to 4 were due already";
  // The fifth tick is due at 4000 ms, and from 3500 ms that is a 500 ms wait, so late ticks keep
  // the original phase instead of counting a period from the late tick.
  ASSERT_TRUE(interval.tick());
  EXPECT_EQ(clock.waits(), (std::vector<Millis>{500ms})) << "tick 5 is due at 4 s";
}

TEST(Interval, ARestartTicksAtOnceAndDropsTheTicksMissedWhileResting) {
  fake_platform::FakeClock clock(0);
  Interval interval(clock, 1s);
  ASSERT_TRUE(interval.tick());
  clock.advance(3500ms);  // the caller rested
  interval.restart();
  ASSERT_TRUE(interval.tick());
  EXPECT_TRUE(clock.waits().empty());
  // After the restart at 3500 ms, the next tick counts a full period from the restart, so the wait
  // is 1000 ms and not the 500 ms the old phase would give.
  ASSERT_TRUE(interval.tick());
  EXPECT_EQ(clock.waits(), (std::vector<Millis>{1000ms})) << "no tick of the rest comes late";
  EXPECT_EQ(interval.ticks(), 3u);
}

TEST(Interval, StopEndsTheTicker) {
  fake_platform::FakeClock clock(0);
  Interval interval(clock, 1s);
  std::stop_source stop;
  ASSERT_TRUE(interval.tick(stop.get_token()));
  stop.request_stop();
  // Once stop is requested, tick returns false and the tick count stays at 1.
  EXPECT_FALSE(interval.tick(stop.get_token()));
  EXPECT_EQ(interval.ticks(), 1u);
}

}  // namespace
}  // namespace kelpa::runtime
