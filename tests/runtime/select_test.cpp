/*
 * Tests select, which waits on a list of sources (Notify objects and one-shot receivers' sources)
 * with an optional deadline on a clock and an optional stop token. It returns a SelectResult whose
 * kind is ready, timed_out or stopped, with the index of the ready source. The cases establish
 * that select takes a Notify's permit but leaves a one-shot value for the caller, that the lowest
 * index wins among ready sources, and that sources detach once select returns.
 */
#include "runtime/select.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/notify.hpp"
#include "runtime/one_shot.hpp"
#include "support/fake_platform/fake_clock.hpp"

namespace kelpa::runtime {
namespace {

using namespace std::chrono_literals;
using Kind = SelectResult::Kind;

TEST(Select, ReturnsTheSourceThatBecomesReadyWhileWaiting) {
  fake_platform::FakeClock clock;
  clock.hold_waits(true);
  Notify wake;
  auto [sender, receiver] = make_one_shot<int>();
  SelectResult result{Kind::timed_out};
  // The receiver's source sits at index 1, so the send from the main thread must yield ready with
  // index 1.
  std::jthread waiter([&] { result = select({&wake, &receiver.source()}, clock, 30s); });
  ASSERT_TRUE(clock.await_waiting(1));
  sender.send(5);
  waiter.join();
  EXPECT_EQ(result.kind, Kind::ready);
  EXPECT_EQ(result.index, 1u);
  EXPECT_EQ(receiver.try_receive(), 5) << "the value stays for the caller";
  // wake was never notified, so it holds no permit.
  EXPECT_FALSE(wake.take_ready());
}

TEST(Select, LowestPositionWinsWhenSeveralAreReadyAndOnlyItsPermitIsTaken) {
  fake_platform::FakeClock clock;
  Notify first;
  Notify second;
  first.notify();
  second.notify();
  auto result = select({&first, &second}, clock, 30s);
  EXPECT_EQ(result.kind, Kind::ready);
  EXPECT_EQ(result.index, 0u);
  EXPECT_TRUE(clock.waits().empty()) << "nothing had to be waited for";
  // Only the winner's permit was taken, so the second Notify still holds its own.
  EXPECT_TRUE(second.take_ready());
}

TEST(Select, ADroppedSenderCountsAsReady) {
  fake_platform::FakeClock clock;
  Notify wake;
  auto [sender, receiver] = make_one_shot<int>();
  { auto gone = std::move(sender); }
  // std::nullopt means no deadline; the closed channel still ends the wait at once.
  auto result = select({&wake, &receiver.source()}, clock, std::nullopt);
  EXPECT_EQ(result.kind, Kind::ready);
  EXPECT_EQ(result.index, 1u);
  EXPECT_EQ(receiver.try_receive(), std::unexpected(RecvError::dropped));
}

TEST(Select, DeadlineRunsOutOnTheClock) {
  fake_platform::FakeClock clock(5000);
  Notify wake;
  auto result = select({&wake}, clock, 30s);
  EXPECT_EQ(result.kind, Kind::timed_out);
  // The fake clock starts at 5000 ms, so a 30 s deadline ends at 35000 ms after one 30 s wait.
  EXPECT_EQ(clock.now_ms(), 35000);
  ASSERT_FALSE(clock.waits().empty());
  EXPECT_EQ(clock.waits()[0], 30s);
}

TEST(Select, StopEndsAWaitWithoutDeadline) {
  fake_platform::FakeClock clock;
  Notify wake;
  std::stop_source stop;
  SelectResult result{Kind::ready};
  std::jthread waiter([&] { result = select({&wake}, clock, std::nullopt, stop.get_token()); });
  // The stop may arrive before or during the wait, and the select with no deadline must return
  // stopped either way.
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(result.kind, Kind::stopped);
}

TEST(Select, ANotificationDuringTheWaitIsNotLostToALaterSelect) {
  // The polling loop's pattern: a wake given while the loop is busy ends its next wait at once.
  fake_platform::FakeClock clock;
  Notify wake;
  wake.notify();
  wake.notify();
  EXPECT_EQ(select({&wake}, clock, 30s).kind, Kind::ready);
  // The two notifies left a single permit, so the second select finds nothing and times out.
  EXPECT_EQ(select({&wake}, clock, 30s).kind, Kind::timed_out);
}

TEST(Select, SourcesForgetTheSelectOnceItReturns) {
  SystemClock clock;
  Notify wake;
  std::jthread other;
  {
    auto [sender, receiver] = make_one_shot<int>();
    sender.send(1);
    // The channel and its source are destroyed at the end of this block.
    EXPECT_EQ(select({&wake, &receiver.source()}, clock, 1ms).index, 1u);
  }
  // Had the waiter stayed attached, this notify would touch a select that no longer exists.
  wake.notify();
  // The permit from the notify above is served to the next select.
  EXPECT_EQ(select({&wake}, clock, 1ms).kind, Kind::ready);
}

}  // namespace
}  // namespace kelpa::runtime
