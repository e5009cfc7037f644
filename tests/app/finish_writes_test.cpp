#include "app/finish_writes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "app/save_settings.hpp"
#include "runtime/flush_gate.hpp"
#include "runtime/notify.hpp"
#include "support/eventually.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::app {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Real-time bounds, only so that a fault fails the test instead of hanging it.
template <class F>
bool soon(F done) {
  return testing::eventually(done, {.limit = 20s, .pause = 1ms});
}

bool ready_soon(std::future<bool>& quit) {
  return quit.wait_for(testing::scaled(20s)) == std::future_status::ready;
}

// An app signed in with an expired access token, so its next request refreshes; what it stores
// of the sign-in is kept in `stored`.
struct ExpiredSignIn {
  fake_service::FakeService service;
  runtime::FlushGate writes;
  std::mutex stored_mutex;
  std::vector<std::optional<api::Session>> stored;
  api::Session old;
  kelpa::testing::TestApp test;

  ExpiredSignIn() : old(expired_session()), test(timer_init()) {}

 private:
  api::Session expired_session() {
    auto tokens = service.issue_tokens();
    return {service.origin(), tokens.client_id, tokens.access_token, tokens.refresh_token, 0};
  }
  TimerInit timer_init() {
    TimerInit init = kelpa::testing::default_timer_init();
    init.writes = &writes;
    init.service = std::make_shared<api::ServiceClient>(
        std::move(*api::HttpClient::create("KelpaTimer/0.4.0 (linux)")),
        [this](const std::optional<api::Session>& s) {
          std::lock_guard lock(stored_mutex);
          stored.push_back(s);
        },
        old, [] { return std::int64_t{1'772'442'000'000}; }, &writes);
    return init;
  }
};

TEST(FinishWritesBeforeQuit, ASaveInProgressFinishesFirst) {
  TempFolder dir;
  runtime::FlushGate writes;
  TimerInit init = kelpa::testing::default_timer_init();
  init.data_dir = dir.path();
  init.writes = &writes;
  kelpa::testing::TestApp test(std::move(init));
  test.clock.hold_waits(true);
  test.timer->settings.with([](Settings& s) { s.pinned = false; });

  // An earlier save holds the save lock; the next one has passed the gate and waits for it.
  runtime::Notify release_lock;
  std::latch holding(1);
  std::thread earlier([&] {
    test.timer->settings_file.with([&](SettingsFileState&) {
      holding.count_down();
      release_lock.wait();
    });
  });
  holding.wait();
  std::thread save([&] { save_settings(test.app); });
  ASSERT_TRUE(soon([&] { return writes.inside() == 1; }));

  auto quit = std::async(std::launch::async, [&] { return finish_writes_before_quit(test.app); });
  ASSERT_TRUE(test.clock.await_waiting(1));
  EXPECT_EQ(quit.wait_for(0ms), std::future_status::timeout);
  release_lock.notify();
  ASSERT_TRUE(ready_soon(quit));
  EXPECT_TRUE(quit.get());
  earlier.join();
  save.join();
  EXPECT_EQ(load_settings(dir.path()).settings.pinned, false);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "settings.json");
  EXPECT_TRUE(test.failure_lines().empty());
}

TEST(FinishWritesBeforeQuit, ARefreshInProgressIsStoredFirst) {
  ExpiredSignIn signed_in;
  ASSERT_NE(signed_in.service.port(), 0) << signed_in.service.error();
  auto& [service, writes, stored_mutex, stored, old, test] = signed_in;
  test.clock.hold_waits(true);
  service.enqueue("POST", "/api/oauth/token", fake_service::Reply::hanging());

  auto request = std::async(std::launch::async, [&] {
    return api::authorized_request(*test.timer->service, api::HttpMethod::get, "/api/v1/timer");
  });
  ASSERT_TRUE(soon([&] { return service.hung_count() == 1; }));
  auto quit = std::async(std::launch::async, [&] { return finish_writes_before_quit(test.app); });
  ASSERT_TRUE(test.clock.await_waiting(1));
  EXPECT_EQ(quit.wait_for(0ms), std::future_status::timeout);
  service.release_hung();
  ASSERT_TRUE(ready_soon(quit));
  EXPECT_TRUE(quit.get());
  {
    std::lock_guard lock(stored_mutex);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].has_value());
    EXPECT_NE(stored[0]->refresh_token, old.refresh_token);
    EXPECT_TRUE(service.refresh_token_valid(stored[0]->refresh_token));
  }
  // The request itself goes on; only the sign-in's changes are what quitting waits for.
  EXPECT_TRUE(request.get().has_value());
}

// The service rotates the refresh token as soon as it takes the refresh: quitting after two
// seconds but before the answer would leave the program with a spent one.
TEST(FinishWritesBeforeQuit, ARefreshAlreadySentMayTakeItsOwnTimeLimit) {
  ExpiredSignIn signed_in;
  ASSERT_NE(signed_in.service.port(), 0) << signed_in.service.error();
  auto& [service, writes, stored_mutex, stored, old, test] = signed_in;
  // The two seconds pass at once on the test clock; the refresh is answered later.
  service.enqueue("POST", "/api/oauth/token", fake_service::Reply::defaults_after(1500ms));

  auto request = std::async(std::launch::async, [&] {
    return api::authorized_request(*test.timer->service, api::HttpMethod::get, "/api/v1/timer");
  });
  ASSERT_TRUE(service.wait_for_requests_to("POST", "/api/oauth/token", 1));
  EXPECT_TRUE(finish_writes_before_quit(test.app));
  EXPECT_EQ(test.clock.waits(), std::vector<runtime::Millis>{kQuitWaitLimit});
  {
    std::lock_guard lock(stored_mutex);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].has_value());
    EXPECT_TRUE(service.refresh_token_valid(stored[0]->refresh_token));
  }
  EXPECT_TRUE(test.failure_lines().empty());
  EXPECT_TRUE(request.get().has_value());
}

TEST(FinishWritesBeforeQuit, GivesUpAfterTwoSecondsAndSaysSo) {
  runtime::FlushGate writes;
  TimerInit init = kelpa::testing::default_timer_init();
  init.writes = &writes;
  kelpa::testing::TestApp test(std::move(init));
  {
    const runtime::FlushGate::Pass stuck = writes.enter();
    EXPECT_FALSE(finish_writes_before_quit(test.app));
  }
  EXPECT_EQ(test.clock.waits(), std::vector<runtime::Millis>{kQuitWaitLimit});
  EXPECT_EQ(test.failure_lines(),
            std::vector<std::string>{"Kelpa Timer couldn't finish keeping its settings and "
                                     "sign-in before quitting: still busy after 2 s"});
}

// A write whose keyring prompt nobody answers is waited for as long as the prompt may take,
// and the line says how long that was.
TEST(FinishWritesBeforeQuit, APromptingWriteIsWaitedForAndTheLineSaysHowLong) {
  kelpa::testing::TestAppOptions options;
  options.service_origin = "http://127.0.0.1:9";
  kelpa::testing::TestApp test(std::move(options));
  test.credentials.hold_writes(true);
  test.keeper->keep(api::Session{"http://127.0.0.1:9", "client", "access", "refresh", 0});
  ASSERT_TRUE(soon([&] { return test.credentials.writes_waiting() == 1; }));
  EXPECT_FALSE(finish_writes_before_quit(test.app));
  EXPECT_EQ(test.failure_lines(),
            std::vector<std::string>{"Kelpa Timer couldn't finish keeping its settings and "
                                     "sign-in before quitting: still busy after 120 s"});
  test.credentials.hold_writes(false);
}

TEST(FinishWritesBeforeQuit, NothingInProgressEndsAtOnce) {
  runtime::FlushGate writes;
  TimerInit init = kelpa::testing::default_timer_init();
  init.writes = &writes;
  kelpa::testing::TestApp test(std::move(init));
  EXPECT_TRUE(finish_writes_before_quit(test.app));
  EXPECT_TRUE(test.failure_lines().empty());
}

}  // namespace
}  // namespace kelpa::app
