#include "app/sign_in_keeper.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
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
  std::expected<void, std::string> write(const StoreWish& wish) {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    if (auto once = std::exchange(failure_once_, std::nullopt)) return std::unexpected(*once);
    if (failure_) return std::unexpected(*failure_);
    kept_.push_back(wish.session ? wish.session->refresh_token : "<none>");
    if (!wish.session) ours_ = wish.ours;
    return {};
  }
  // The Sessions the last removal was allowed to delete.
  std::vector<std::string> ours() {
    std::lock_guard lock(mutex_);
    return ours_;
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
  void fail_once(std::string failure) {
    std::lock_guard lock(mutex_);
    failure_once_ = std::move(failure);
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
  std::optional<std::string> failure_once_;
  int calls_ = 0;
  std::vector<std::string> kept_;
  std::vector<std::string> ours_;
};

using Told = std::vector<std::optional<StoreNotice>>;

StoreNotice unkept(std::string reason) { return {StoreNotice::Kind::unkept, std::move(reason)}; }

class SignInKeeperTest : public ::testing::Test {
 protected:
  SignInKeeperTest() {
    keeper.set_listener([this](const std::optional<StoreNotice>& notice) {
      std::lock_guard lock(mutex);
      told.push_back(notice);
    });
  }

  // Waits (real time, bounded) until the keeper tells `count` changes in all.
  Told await_told(std::size_t count) {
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
  Told told;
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
  EXPECT_EQ(keeper.notice(), std::nullopt);
}

// The store fails: the reason is told and stays until a write of the newest wish succeeds,
// when the store is back (retry) or a newer Session comes.
TEST_F(SignInKeeperTest, WhatTheStoreFailsIsToldAndWrittenAgain) {
  store.fail("the keyring stayed locked");
  keeper.keep(session("r1"));
  EXPECT_EQ(await_told(1), Told{unkept("the keyring stayed locked")});
  EXPECT_EQ(keeper.notice(), unkept("the keyring stayed locked"));

  keeper.retry();  // still failing: nothing new to tell
  ASSERT_TRUE(store.await_calls(2));
  store.fail(std::nullopt);
  keeper.retry();
  EXPECT_EQ(await_told(2).back(), std::nullopt);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"r1"});

  store.fail("no secret service is running");
  keeper.keep(session("r2"));
  EXPECT_EQ(await_told(3).back(), unkept("no secret service is running"));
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
  store.fail(std::nullopt);
  keeper.keep(std::nullopt);
  EXPECT_EQ(await_told(2).back(), std::nullopt);
  EXPECT_EQ(keeper.notice(), std::nullopt);
}

// A sign-out the store refuses is not done: it is said, and tried again until the entry is
// gone. The removal may delete only this copy's Sessions, the one read at start included.
TEST_F(SignInKeeperTest, ARefusedRemovalIsToldAndTriedAgain) {
  keeper.stored(session("r0"));
  store.hold(true);
  keeper.keep(session("r1"));
  ASSERT_TRUE(store.await_calls(1));
  keeper.keep(session("r2"));
  store.fail("the keyring's prompt was dismissed");
  keeper.keep(std::nullopt);
  store.hold(false);
  EXPECT_EQ(
      await_told(1),
      (Told{StoreNotice{StoreNotice::Kind::not_removed, "the keyring's prompt was dismissed"}}));
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::failed);
  store.fail(std::nullopt);
  keeper.retry();
  EXPECT_EQ(await_told(2).back(), std::nullopt);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"<none>"});
  EXPECT_EQ(store.ours(), (std::vector<std::string>{"r0", "r1", "r2"}));
}

// The store is told again (it unlocked) while the newest wish's first write is still under
// way: should that write fail, it is written once more.
TEST_F(SignInKeeperTest, ARetryDuringAWriteIsKept) {
  store.hold(true);
  store.fail_once("the keyring is locked");
  keeper.keep(session("r1"));
  ASSERT_TRUE(store.await_calls(1));
  keeper.retry();
  store.hold(false);
  ASSERT_TRUE(store.await_calls(2));
  EXPECT_EQ(keeper.finish(clock, kelpa::testing::scaled(10s)), SignInKeeper::Finished::kept);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"r1"});
}

// A write that waits for the person to answer the keyring is said at once, and quitting leaves
// the person the prompt's time to answer it, though the other writes' limit is long past.
TEST_F(SignInKeeperTest, APromptIsToldAndQuittingWaitsForItsAnswer) {
  store.hold(true);
  keeper.keep(session("r1"));
  ASSERT_TRUE(store.await_calls(1));
  keeper.asking(true);
  EXPECT_EQ(await_told(1), (Told{StoreNotice{StoreNotice::Kind::asking, ""}}));
  auto finished = std::async(
      std::launch::async, [&] { return keeper.finish(clock, 20ms, kelpa::testing::scaled(30s)); });
  // Past the plain limit, the person agrees.
  std::this_thread::sleep_for(200ms);
  keeper.asking(false);
  store.hold(false);
  EXPECT_EQ(finished.get(), SignInKeeper::Finished::kept);
  EXPECT_EQ(store.kept(), std::vector<std::string>{"r1"});
  EXPECT_EQ(await_told(2).back(), std::nullopt);
}

}  // namespace
}  // namespace kelpa::app
