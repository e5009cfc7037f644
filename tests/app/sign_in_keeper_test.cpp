#include "app/sign_in_keeper.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/time_scale.hpp"

namespace kelpa::app {
namespace {

using namespace std::chrono_literals;

api::Session session(std::string refresh_token) {
  return api::Session{"https://kelpa.work", "client", "access", std::move(refresh_token), 0};
}

// A store whose calls wait while held and fail while failing; it records what reached it.
class Store {
 public:
  std::expected<void, std::string> write(const std::optional<api::Session>& wish) {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    if (failure_) return std::unexpected(*failure_);
    kept_.push_back(wish ? wish->refresh_token : "<none>");
    return {};
  }
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  void fail(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  bool await_calls(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kelpa::testing::scaled(10s), [&] { return calls_ >= count; });
  }
  std::vector<std::string> kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::optional<std::string> failure_;
  int calls_ = 0;
  std::vector<std::string> kept_;
};

class SignInKeeperTest : public ::testing::Test {
 protected:
  SignInKeeperTest() {
    keeper.set_listener([this](const std::optional<std::string>& unkept) {
      std::lock_guard lock(mutex);
      told.push_back(unkept);
    });
  }

  // Waits (real time, bounded) until the keeper tells `count` changes in all.
  std::vector<std::optional<std::string>> await_told(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(10s);
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (told.size() >= count || std::chrono::steady_clock::now() > end) return told;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  Store store;
  runtime::Runtime runtime;
  runtime::SystemClock clock;
  std::mutex mutex;
  std::vector<std::optional<std::string>> told;
  SignInKeeper keeper{[this](const auto& wish) { return store.write(wish); }, runtime};
};

// Wishes come while the store takes its time: the hook never waits, and what reaches the store
// last is the newest wish; no older one ever follows a newer.
TEST_F(SignInKeeperTest, TheNewestWishReachesTheStoreLastAndNothingWaitsForIt) {
  store.hold(true);
  keeper.keep(session("r1"));
  ASSERT_TRUE(store.await_calls(1));
  const auto began = std::chrono::steady_clock::now();
  keeper.keep(session("r2"));
  keeper.keep(std::nullopt);
  keeper.keep(session("r3"));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms) << "the hook waited for the store";
  store.hold(false);
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::kept);
  EXPECT_EQ(store.kept(), (std::vector<std::string>{"r1", "r3"}));
  EXPECT_EQ(keeper.unkept(), std::nullopt);
}

// The store fails: the reason is told and stays until a write of the newest wish succeeds,
// when the store is back (retry) or a newer Session comes.
TEST_F(SignInKeeperTest, WhatTheStoreFailsIsToldAndWrittenAgain) {
  store.fail("the keyring stayed locked");
  keeper.keep(session("r1"));
  EXPECT_EQ(await_told(1), (std::vector<std::optional<std::string>>{"the keyring stayed locked"}));
  EXPECT_EQ(keeper.unkept(), "the keyring stayed locked");

  keeper.retry();  // still failing: nothing new to tell
  ASSERT_TRUE(store.await_calls(2));
  store.fail(std::nullopt);
  keeper.retry();
  EXPECT_EQ(await_told(2).back(), std::nullopt);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"r1"});

  store.fail("no secret service is running");
  keeper.keep(session("r2"));
  EXPECT_EQ(await_told(3).back(), "no secret service is running");
  store.fail(std::nullopt);
  keeper.keep(session("r3"));
  EXPECT_EQ(await_told(4).back(), std::nullopt);
  EXPECT_EQ(store.kept(), (std::vector<std::string>{"r1", "r3"}));
  keeper.retry();  // nothing failed: nothing written
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::kept);
  EXPECT_EQ(store.kept(), (std::vector<std::string>{"r1", "r3"}));
}

// Quitting writes again what the store failed, and waits for it a bounded time.
TEST_F(SignInKeeperTest, FinishWritesAgainAndWaitsBounded) {
  store.fail("no secret service is running");
  keeper.keep(session("r1"));
  ASSERT_EQ(await_told(1).size(), 1u);
  store.fail(std::nullopt);
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::kept);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"r1"});

  store.hold(true);
  keeper.keep(session("r2"));
  ASSERT_TRUE(store.await_calls(3));
  EXPECT_EQ(keeper.finish(clock, 50ms), SignInKeeper::Finished::busy);
  store.hold(false);
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::kept);
}

// Signing out ends what an unkept sign-in told.
TEST_F(SignInKeeperTest, SigningOutClearsAnUnkeptSignIn) {
  store.fail("no secret service is running");
  keeper.keep(session("r1"));
  ASSERT_EQ(await_told(1).size(), 1u);
  keeper.keep(std::nullopt);
  EXPECT_EQ(await_told(2).back(), std::nullopt);
  EXPECT_EQ(keeper.unkept(), std::nullopt);
}

}  // namespace
}  // namespace kelpa::app
