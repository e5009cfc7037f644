/*
 * Tests a single-use channel that make_one_shot creates as a sender and receiver pair. A
 * parameterized test makes the receiver wait on a fake clock, then ends that wait from the main
 * thread by sending, dropping the sender, reaching the deadline or requesting stop, and checks the
 * value or RecvError each ending yields. Further cases cover a value sent before the wait, a
 * sender that detects a dropped receiver, move-assigning over a sender, and default-constructed
 * ends.
 */
#include "runtime/one_shot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/fake_platform/fake_clock.hpp"

namespace kelpa::runtime {
namespace {

using namespace std::chrono_literals;

// The four ways the test ends a receiver's wait, each paired with its expected result in the
// instantiation below.
enum class Ending { send, drop_sender, deadline, stop };

struct OutcomeCase {
  const char* name;
  Ending ending;
  std::expected<std::string, RecvError> expected;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OneShotOutcome : public testing::TestWithParam<OutcomeCase> {};

// Each ending comes from another thread while the receiver already waits.
TEST_P(OneShotOutcome, ReceiverTellsTheEndingsApart) {
  const auto& c = GetParam();
  fake_platform::FakeClock clock;
  // Held waits keep the waiter blocked inside the clock until the test acts, and await_waiting(1)
  // confirms it is blocked before the ending is applied.
  clock.hold_waits(true);
  auto [sender, receiver] = make_one_shot<std::string>();
  std::stop_source stop;
  // Starts as dropped so that the send, deadline and stop cases fail if the waiter never assigns.
  std::expected<std::string, RecvError> got = std::unexpected(RecvError::dropped);
  std::jthread waiter([&] { got = receiver.wait_for(clock, 600s, stop.get_token()); });
  ASSERT_TRUE(clock.await_waiting(1));
  switch (c.ending) {
    case Ending::send:
      EXPECT_TRUE(sender.send("code-123"));
      break;
    case Ending::drop_sender: {
      // Moving the sender into a local that dies at the closing brace drops it while the receiver
      // waits.
      auto gone = std::move(sender);
      break;
    }
    case Ending::deadline:
      // Advancing the held clock by the full 600 s reaches the wait's deadline.
      clock.advance(600s);
      break;
    case Ending::stop:
      stop.request_stop();
      break;
  }
  waiter.join();
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OneShotOutcome,
    testing::Values(OutcomeCase{"send", Ending::send, std::string("code-123")},
                    OutcomeCase{"drop", Ending::drop_sender, std::unexpected(RecvError::dropped)},
                    OutcomeCase{"deadline", Ending::deadline,
                                std::unexpected(RecvError::timed_out)},
                    OutcomeCase{"stop", Ending::stop, std::unexpected(RecvError::stopped)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneShot, ValueSentBeforeTheWaitIsKeptAndTakenOnce) {
  auto [sender, receiver] = make_one_shot<int>();
  EXPECT_FALSE(receiver.try_receive().has_value());
  EXPECT_TRUE(sender.send(7));
  EXPECT_FALSE(sender.send(8)) << "a sender sends once";
  // The stored 7 survives the refused second send and is kept until the wait; once it is taken,
  // the channel reads as dropped.
  EXPECT_EQ(receiver.wait(), 7);
  EXPECT_EQ(receiver.wait(), std::unexpected(RecvError::dropped));
}

TEST(OneShot, SenderLearnsThatTheReceiverIsGone) {
  auto [sender, receiver] = make_one_shot<int>();
  EXPECT_FALSE(sender.is_closed());
  { auto gone = std::move(receiver); }
  // is_closed becomes true once the receiver is destroyed, and send then returns false.
  EXPECT_TRUE(sender.is_closed());
  EXPECT_FALSE(sender.send(1));
}

TEST(OneShot, ReplacingAHeldSenderDropsTheOldChannel) {
  auto [first_sender, first_receiver] = make_one_shot<int>();
  auto [second_sender, second_receiver] = make_one_shot<int>();
  OneShotSender<int> held = std::move(first_sender);
  // Move-assigning over held destroys the first sender, so the first receiver sees dropped while
  // the second channel still works.
  held = std::move(second_sender);
  EXPECT_EQ(first_receiver.try_receive(), std::unexpected(RecvError::dropped));
  EXPECT_TRUE(held.send(2));
  EXPECT_EQ(second_receiver.wait(), 2);
}

TEST(OneShot, DefaultMadeEndsReadAsDropped) {
  OneShotSender<int> sender;
  OneShotReceiver<int> receiver;
  EXPECT_TRUE(sender.is_closed());
  EXPECT_FALSE(sender.send(1));
  EXPECT_EQ(receiver.wait(), std::unexpected(RecvError::dropped));
}

}  // namespace
}  // namespace kelpa::runtime
