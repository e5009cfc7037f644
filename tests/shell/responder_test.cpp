/*
 * Tests Responder, which wraps a callback that takes a CommandReply. The first resolve or reject
 * on a responder or any of its copies delivers one reply, and every later answer returns false.
 * Copies share the answered state. A default-made responder has no callback and accepts no answer.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/invocation.hpp"

namespace kelpa::shell {
namespace {

// Eight threads race: even ones resolve through the copy and odd ones reject through the original.
// The jthreads join when the block ends, so `delivered` is read only after all of them have
// finished.
TEST(Responder, TheFirstAnswerWinsAcrossCopiesAndThreads) {
  std::vector<CommandReply> delivered;
  std::mutex mutex;
  Responder responder([&](CommandReply reply) {
    std::lock_guard lock(mutex);
    delivered.push_back(std::move(reply));
  });
  // The copy is taken before any answer, so one delivery across both objects shows that they share
  // the answered flag and the callback.
  Responder copy = responder;
  {
    std::vector<std::jthread> racers;
    for (int i = 0; i < 8; ++i) {
      racers.emplace_back([&, i] {
        if (i % 2 == 0) {
          (void)copy.resolve(nlohmann::ordered_json{{"n", i}});
        } else {
          (void)responder.reject("Nothing to start.");
        }
      });
    }
  }
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(responder.answered());
  EXPECT_TRUE(copy.answered());
  // After the race, a further answer is refused with false and is not delivered.
  EXPECT_FALSE(responder.resolve(nullptr));
}

TEST(Responder, KeepsTheReplysKeyOrderAndTheErrorTextUnchanged) {
  std::optional<CommandReply> got;
  Responder ok([&](CommandReply reply) { got = std::move(reply); });
  nlohmann::ordered_json body;
  body["status"] = 200;
  body["body"] = nullptr;
  ASSERT_TRUE(ok.resolve(body));
  ASSERT_TRUE(got && got->has_value());
  // The value is handed over unchanged, so its dump keeps "status" before "body".
  EXPECT_EQ((*got)->dump(), R"({"status":200,"body":null})");

  Responder failing([&](CommandReply reply) { got = std::move(reply); });
  ASSERT_TRUE(failing.reject("That link isn't Kelpa's."));
  // A rejection arrives as the error side of the reply, with the text exactly as passed.
  EXPECT_EQ(got->error(), "That link isn't Kelpa's.");
}

TEST(Responder, ADefaultMadeResponderAnswersNothing) {
  Responder none;
  // With no callback there is nothing to answer to, so resolve returns false and the responder
  // stays unanswered.
  EXPECT_FALSE(none.resolve(1));
  EXPECT_FALSE(none.answered());
}

}  // namespace
}  // namespace kelpa::shell
