#include "auth/sign_out.hpp"

#include <gtest/gtest.h>

#include "api/base_url.hpp"
#include "app/finish_writes.hpp"
#include "app/state_change.hpp"
#include "app_fixture.hpp"
#include "auth/session_json.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::auth {
namespace {

using fake_service::Reply;
using testing::AppFixture;
using namespace std::chrono_literals;

// A fixture signed in to a server other than this run's base URL, as after a KELPA_URL change.
class SignOut : public ::testing::Test {
 protected:
  SignOut() : other_server(), fixture(session_on(other_server)) {
    fixture.credentials.put(kSessionServiceName, kSessionAccountName, write_session_json(*stored));
  }

  api::Session session_on(fake_service::FakeService& server) {
    const auto tokens = server.issue_tokens(3600);
    stored = api::Session{server.origin(), tokens.client_id, tokens.access_token,
                          tokens.refresh_token, 4'000'000'000'000};
    return *stored;
  }

  fake_service::FakeService other_server;
  std::optional<api::Session> stored;
  AppFixture fixture;
};

TEST_F(SignOut, DeletesAndRevokesThenPublishes) {
  ::testing::internal::CaptureStderr();
  Reply held = Reply::hanging();
  held.use_default = true;
  other_server.enqueue("POST", "/api/oauth/revoke", held);
  std::jthread task([&] { sign_out_and_revoke(fixture.app); });
  // While the revocation is under way the entry goes (the store is written beside it) and
  // nothing is published yet.
  ASSERT_TRUE(other_server.wait_for_requests_to("POST", "/api/oauth/revoke", 1));
  EXPECT_EQ(fixture.stored_secret(), std::nullopt);
  EXPECT_TRUE(fixture.published().empty());
  EXPECT_TRUE(
      kelpa::testing::eventually([&] { return other_server.hung_count() > 0; }, {.pause = 1ms}));
  other_server.release_hung();
  task.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(fixture.credentials.call_names(), (std::vector<std::string>{"read", "remove"}));
  EXPECT_EQ(fixture.stored_secret(), std::nullopt);
  const auto revokes = other_server.requests_to("POST", "/api/oauth/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].body, "token=" + stored->refresh_token + "&client_id=" + stored->client_id);
  EXPECT_EQ(revokes[0].header("Authorization"), std::nullopt);
  EXPECT_FALSE(other_server.refresh_token_valid(stored->refresh_token));
  EXPECT_EQ(fixture.service.request_count(), 0u);

  const auto published = fixture.published();
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0]["server"], fixture.service.origin());
  EXPECT_EQ(published[1]["phase"], "signedOut");
  EXPECT_EQ(published[1]["problem"], nullptr);
  EXPECT_EQ(fixture.timer.service->signed_in_server(), std::nullopt);

  // Signed out, nothing is sent any more.
  EXPECT_EQ(api::authorized_request(*fixture.timer.service, api::HttpMethod::get, "/api/v1/timer"),
            std::unexpected(api::ApiError::sign_in_ended()));
  sign_out_and_revoke(fixture.app);
  EXPECT_EQ(other_server.requests_to("POST", "/api/oauth/revoke").size(), 1u);
  EXPECT_EQ(fixture.published().size(), 4u);
}

TEST_F(SignOut, RevocationOutcomeNeverMatters) {
  for (Reply answer :
       {Reply::json(400, {{"error", "invalid_request"}}), Reply::text(500, "boom")}) {
    SCOPED_TRACE(answer.status);
    AppFixture local(session_on(other_server));
    other_server.enqueue("POST", "/api/oauth/revoke", answer);
    sign_out_and_revoke(local.app);
    EXPECT_EQ(local.snapshot().phase, app::TimerPhase::signed_out);
    EXPECT_EQ(local.snapshot().server, local.service.origin());
  }
  AppFixture unreachable(api::Session{"http://127.0.0.1:1", "c", "a", "r", 0});
  sign_out_and_revoke(unreachable.app);
  EXPECT_EQ(unreachable.snapshot().phase, app::TimerPhase::signed_out);
  EXPECT_TRUE(unreachable.failures().empty());
}

// The keyring turns the removal down and the revocation fails too: the sign-out is said to be
// not carried out, counts as one at the next start, and the entry goes once the store answers.
TEST_F(SignOut, ASignOutTheKeyringRefusesIsNeverUndone) {
  kelpa::testing::TempFolder data;
  const auto marker = data.path() / std::string(kSignedOutFileName);
  AppFixture local(session_on(other_server), {}, marker);
  local.credentials.put(kSessionServiceName, kSessionAccountName, write_session_json(*stored));
  local.credentials.fail("remove", "the keyring's prompt was dismissed");
  other_server.enqueue("POST", "/api/oauth/revoke", Reply::text(503, "down"));
  sign_out_and_revoke(local.app);
  // Quitting tries once more, in vain.
  (void)app::finish_writes_before_quit(local.app);
  const app::Problem refused = app::keeping_problem(
      {app::StoreNotice::Kind::not_removed, "the keyring's prompt was dismissed"},
      app::TimerPhase::signed_out);
  ASSERT_TRUE(kelpa::testing::eventually([&] {
    (void)local.published();
    return local.snapshot().problem == refused;
  }));
  EXPECT_EQ(local.snapshot().phase, app::TimerPhase::signed_out);
  ASSERT_TRUE(local.credentials.secret(kSessionServiceName, kSessionAccountName));
  EXPECT_TRUE(other_server.refresh_token_valid(stored->refresh_token)) << "not revoked";

  // The next start, the keyring still turning removals down: signed out all the same.
  auto started = read_stored_sign_in(local.credentials, marker);
  EXPECT_TRUE(started.signed_out);
  EXPECT_EQ(app::judge_read(started, app::SinceStart::nothing, false).start,
            app::ReadVerdict::Start::signed_out);

  // The keyring answers: the entry goes, and with it what the popover said.
  local.credentials.clear_failures();
  local.credentials.come_back();
  EXPECT_TRUE(kelpa::testing::eventually([&] {
    (void)local.published();
    return !local.snapshot().problem;
  }));
  EXPECT_EQ(local.stored_secret(), std::nullopt);
  EXPECT_EQ(read_stored_sign_in(local.credentials, marker).kind, app::StoreRead::Kind::none);
}

TEST_F(SignOut, FromTheTrayShowsThePopoverAfterPublishing) {
  sign_out_from_tray(fixture.app);
  const auto calls = fixture.window_operations.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "show_popover");
  EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::signed_out);
}

}  // namespace
}  // namespace kelpa::auth
