// The credential store is the in-memory sign-in's copy: a store that is slow, locked or gone
// holds up no request, what it could not keep is said in the popover and written again.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/finish_writes.hpp"
#include "app/polling.hpp"
#include "app/state_change.hpp"
#include "app_fixture.hpp"
#include "auth/session_json.hpp"
#include "support/time_scale.hpp"

namespace kelpa::auth {
namespace {

using testing::AppFixture;
using namespace std::chrono_literals;

// Signed in to `server` with an access token that is due for a refresh.
class SignInKeeping : public ::testing::Test {
 protected:
  SignInKeeping() : fixture(due_session()) {}

  api::Session due_session() {
    const auto tokens = server.issue_tokens(3600);
    stored = api::Session{server.origin(), tokens.client_id, tokens.access_token,
                          tokens.refresh_token, 0};
    return *stored;
  }

  // Waits (real time, bounded) for `done`.
  template <class F>
  bool soon(F done) {
    const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(10s);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return done();
  }

  // The poll, timed.
  std::chrono::milliseconds poll() {
    const auto began = std::chrono::steady_clock::now();
    app::fetch_timer_view(fixture.app);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 began);
  }

  std::optional<std::string> problem_text() {
    (void)fixture.published();
    auto problem = fixture.snapshot().problem;
    return problem ? std::optional(problem->text) : std::nullopt;
  }

  // Whether the next start would be signed in: the store holds the Session in memory, whose
  // refresh token the service still takes.
  bool next_start_signed_in() {
    auto secret = fixture.stored_secret();
    auto session = secret ? read_session_json(*secret) : std::nullopt;
    auto held = fixture.timer.service->lock().session();
    return session && held && *session == *held &&
           server.refresh_token_valid(session->refresh_token);
  }

  fake_service::FakeService server;
  std::optional<api::Session> stored;
  AppFixture fixture;
};

// The keyring asks to be unlocked when the refresh falls due: the new tokens serve the poll at
// once while the prompt waits. Its "no" is said in the popover; once the keyring is back, the
// sign-in is written and the problem goes.
TEST_F(SignInKeeping, ALockedKeyringHoldsUpNoRequest) {
  fixture.credentials.hold_writes(true);
  auto polled = std::async(std::launch::async, [&] { return poll(); });
  // The keyring holds its writes until the test lets them go: a poll that waited for it would
  // never answer meanwhile.
  const bool answered = polled.wait_for(kelpa::testing::scaled(20s)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the poll waited for the keyring";
  if (!answered) fixture.credentials.hold_writes(false);
  const auto took = polled.get();
  ASSERT_EQ(server.requests_to("GET", "/api/v1/timer").size(), 1u);
  EXPECT_TRUE(fixture.snapshot().view.is_object());
  EXPECT_EQ(server.refresh_count(), 1u);
  ::testing::Test::RecordProperty("poll_ms", std::to_string(took.count()));

  fixture.credentials.fail("write", "the keyring's prompt was dismissed");
  fixture.credentials.hold_writes(false);
  // The prompt's own notice comes first, while the held write was under way.
  const std::string unkept = app::unkept_sign_in_problem("the keyring's prompt was dismissed").text;
  EXPECT_TRUE(soon([&] { return problem_text() == unkept; })) << problem_text().value_or("none");
  ASSERT_TRUE(problem_text().has_value());
  ::testing::Test::RecordProperty("popover", *problem_text());
  (void)poll();
  EXPECT_TRUE(problem_text().has_value()) << "a good reply leaves it standing";
  EXPECT_FALSE(next_start_signed_in());

  fixture.credentials.clear_failures();
  fixture.credentials.come_back();
  EXPECT_TRUE(soon([&] { return next_start_signed_in(); }));
  EXPECT_TRUE(soon([&] { return !problem_text().has_value(); }));
}

// The keyring went away before the refresh: the popover says so, however many polls follow,
// and the sign-in is written once it is back.
TEST_F(SignInKeeping, AKeyringGoneMidRunIsSaidAndWrittenWhenBack) {
  fixture.credentials.set_unavailable(true);
  (void)poll();
  ASSERT_TRUE(soon([&] { return problem_text().has_value(); }));
  (void)poll();
  EXPECT_EQ(problem_text(),
            app::unkept_sign_in_problem("this computer has no place to keep the sign-in").text);
  EXPECT_FALSE(next_start_signed_in());
  fixture.credentials.come_back();
  EXPECT_TRUE(soon([&] { return next_start_signed_in(); }));
  EXPECT_TRUE(soon([&] { return !problem_text().has_value(); }));
}

// A keyring back without a word (or never watched) still gets the sign-in before quitting.
TEST_F(SignInKeeping, QuittingWritesWhatTheKeyringCouldNotKeep) {
  fixture.credentials.set_unavailable(true);
  (void)poll();
  ASSERT_TRUE(soon([&] { return problem_text().has_value(); }));
  fixture.credentials.set_unavailable(false);
  EXPECT_TRUE(app::finish_writes_before_quit(fixture.app));
  EXPECT_TRUE(next_start_signed_in());
}

}  // namespace
}  // namespace kelpa::auth
