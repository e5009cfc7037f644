#include "auth/google_hand_off.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "auth/callback_request.hpp"
#include "auth/pkce.hpp"
#include "support/eventually.hpp"
#include "support/fake_service/fake_browser.hpp"
#include "support/time_scale.hpp"
#include "util/url.hpp"

namespace kelpa::auth {
namespace {

using testing::AppFixture;
using namespace std::chrono_literals;

class GoogleHandOff : public ::testing::Test {
 protected:
  // Move-assigning over a jthread that is still running requests a stop and joins it first, so
  // tests join task_ themselves before they start another hand-off.
  void start(std::optional<std::string> next, HandOffLimits limits = {}) {
    task_ =
        std::jthread([this, next, limits] { google_sign_in_handoff(fixture.app, next, limits); });
  }

  // The URL the system browser was given.
  std::optional<util::Url> opened() {
    // Polls until the hand-off has opened the browser, for up to 10s. The count is checked again
    // afterwards, so a timeout gives nullopt instead of reading a call that never happened.
    kelpa::testing::eventually([&] { return fixture.opener.count("open_url") > 0; }, 10s);
    if (fixture.opener.count("open_url") == 0) return std::nullopt;
    // Only the first recorded open_url call and its first argument are used, so callers clear the
    // opener between rounds.
    auto url = util::parse_url(fixture.opener.calls("open_url").at(0).args.at(0));
    if (!url) return std::nullopt;
    return std::move(*url);
  }

  std::string desktop(const util::Url& google, std::string_view query) {
    return "http://127.0.0.1:" + *util::first_query_value(google, "port") + "/desktop?" +
           std::string(query);
  }

  // Declared before task_, so it is destroyed after it: task_'s destructor joins the hand-off
  // while the fixture it uses still exists.
  AppFixture fixture;
  std::jthread task_;
};

// Runs once without next and once with it, on the same fixture, so the recorded calls are cleared
// at the top of each round.
TEST_F(GoogleHandOff, ReturnWithTheChallengeOpensTheDesktopPage) {
  for (std::optional<std::string> next :
       {std::optional<std::string>(), std::optional<std::string>("/meetings/42")}) {
    SCOPED_TRACE(next.value_or("<no next>"));
    fixture.opener.clear_calls();
    fixture.window_operations.clear();
    ::testing::internal::CaptureStderr();
    start(next);
    auto google = opened();
    ASSERT_TRUE(google);
    EXPECT_EQ(google->origin(), fixture.service.origin());
    EXPECT_EQ(google->path(), "/auth/google");
    // The browser URL must hold exactly these two pairs, challenge first and then port, and
    // nothing else.
    const std::string challenge = *util::first_query_value(*google, "desktop");
    EXPECT_EQ(google->query(),
              "desktop=" + challenge + "&port=" + *util::first_query_value(*google, "port"));

    // A wrong challenge and then an empty code each get the bare 404, and the wait goes on to the
    // next request.
    auto wrong = fake_service::deliver_to_listener(desktop(*google, "desktop=other&code=C"));
    EXPECT_EQ(wrong.value_or(""), kNotFoundResponse);
    auto empty =
        fake_service::deliver_to_listener(desktop(*google, "desktop=" + challenge + "&code="));
    EXPECT_EQ(empty.value_or(""), kNotFoundResponse);
    // The code arrives percent-encoded as C%2F9. It is stored decoded as "C/9" and encoded again
    // in the hand-off URL.
    auto right =
        fake_service::deliver_to_listener(desktop(*google, "desktop=" + challenge + "&code=C%2F9"));
    EXPECT_EQ(right.value_or(""), loopback_html_response(kSignedInTitle, kHandOffMessage));
    task_.join();

    EXPECT_EQ(fixture.timer.hand_off_code.copy(), "C/9");
    const auto shown = fixture.window_operations.calls_of("open_in_main_window");
    ASSERT_EQ(shown.size(), 1u);
    auto hand_off = util::parse_url(shown[0].args["url"].get<std::string>());
    ASSERT_TRUE(hand_off);
    EXPECT_EQ(hand_off->path(), "/auth/desktop");
    const std::string verifier = *util::first_query_value(*hand_off, "verifier");
    // The verifier never goes to the browser. Its S256 hash must equal the challenge the browser
    // carried, which ties the return to this hand-off.
    EXPECT_EQ(s256_challenge(verifier), challenge);
    std::string expected_query = "code=C%2F9&verifier=" + verifier;
    // next is percent-encoded and added last, and only when it was given.
    if (next) expected_query += "&next=%2Fmeetings%2F42";
    EXPECT_EQ(hand_off->query(), expected_query);

    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find(verifier), std::string::npos);
    EXPECT_EQ(written.find("C/9"), std::string::npos);
    // The hand-off does not sign the app in itself: the phase stays signed_out, nothing is
    // published and the credential store is never called.
    EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::signed_out);
    EXPECT_TRUE(fixture.published().empty());
    EXPECT_EQ(fixture.credentials.calls().size(), 0u);
  }
}

TEST_F(GoogleHandOff, UsesThePublishedServer) {
  // Publishes a different server before the start, so the check below shows the hand-off takes its
  // origin from the published snapshot.
  fixture.timer.state.with(
      [](app::PublishedState& s) { s.snapshot.server = "https://other.kelpa.work"; });
  // A 100ms wait lets the hand-off end by itself, so the join below returns without any return
  // being delivered.
  start(std::nullopt, HandOffLimits{.wait = 100ms, .listener = {}});
  auto google = opened();
  ASSERT_TRUE(google);
  EXPECT_EQ(google->origin(), "https://other.kelpa.work");
  task_.join();
}

// A second click on the web app's Google sign-in leaves the first tab able to finish: each
// hand-off waits for its own return, and the code stored last is the one expected.
TEST_F(GoogleHandOff, HandOffsWaitSideBySideAndTheLastCodeStoredIsExpected) {
  start(std::nullopt);
  auto first = opened();
  ASSERT_TRUE(first);
  // The second hand-off runs on its own thread with default limits and next "/focus", side by side
  // with the first.
  std::jthread second([this] { google_sign_in_handoff(fixture.app, "/focus"); });
  // Polls for the second browser open for up to a scaled 10s, because the second thread gives no
  // other signal that it has started.
  const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(10s);
  while (fixture.opener.count("open_url") < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(fixture.opener.count("open_url"), 2u);
  auto later = util::parse_url(fixture.opener.calls("open_url").at(1).args.at(0));
  ASSERT_TRUE(later);

  // Each tab comes back with its own challenge to its own port, both taken from that tab's Google
  // URL.
  auto finish = [&](const util::Url& google, const std::string& code) {
    const std::string challenge = *util::first_query_value(google, "desktop");
    return fake_service::deliver_to_listener(
        desktop(google, "desktop=" + challenge + "&code=" + code));
  };
  // The tab opened last finishes first, then the one opened first.
  ASSERT_TRUE(finish(*later, "B"));
  second.join();
  // After B and then A, the stored code is whichever was stored last, not the one from the
  // hand-off that started first.
  EXPECT_EQ(fixture.timer.hand_off_code.copy(), "B");
  ASSERT_TRUE(finish(*first, "A"));
  task_.join();
  EXPECT_EQ(fixture.timer.hand_off_code.copy(), "A");
  // Each finished hand-off opens the main window once.
  EXPECT_EQ(fixture.window_operations.calls_of("open_in_main_window").size(), 2u);
  EXPECT_TRUE(fixture.failures().empty());
}

TEST_F(GoogleHandOff, FailuresAreOneLineAndNothingElse) {
  // The first run times out after 100ms with the browser already opened, which gives the "took too
  // long" line.
  start(std::nullopt, HandOffLimits{.wait = 100ms, .listener = {}});
  ASSERT_TRUE(opened());
  task_.join();
  // From here open_url fails, so the second run, although it has default limits, ends at once with
  // the opener's reason.
  fixture.opener.fail("open_url", "no browser");
  start(std::nullopt);
  task_.join();
  // Each failure becomes exactly one line with the same prefix.
  EXPECT_EQ(fixture.failures(),
            (std::vector<std::string>{
                "Kelpa Timer couldn't sign in with Google: Sign-in took too long. Try again.",
                "Kelpa Timer couldn't sign in with Google: no browser"}));
  // Neither failed run opens a window or stores a code.
  EXPECT_TRUE(fixture.window_operations.calls().empty());
  EXPECT_EQ(fixture.timer.hand_off_code.copy(), std::nullopt);
}

}  // namespace
}  // namespace kelpa::auth
