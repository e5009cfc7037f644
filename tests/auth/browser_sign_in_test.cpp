/*
 * Drives the browser sign-in from end to end. sign_in runs on its own thread against the fixture's
 * service over real HTTP. The test reads the authorize URL from the recorded open_external_link
 * call and visits it, so the service redirects to the loopback listener; it then checks the
 * registration, the token exchange, the stored session, the published phases and where the window
 * ended up. Separate tests cover cancelling, time limits, cut connections, overlapping sign-ins
 * and each failure's problem text. Standard error and the failure lines are searched at tear-down
 * for every code, verifier and token the run produced.
 */
#include "auth/browser_sign_in.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "api/base_url.hpp"
#include "api/tokens.hpp"
#include "app/state_change.hpp"
#include "app_fixture.hpp"
#include "auth/callback_request.hpp"
#include "auth/session_json.hpp"
#include "loopback_socket.hpp"
#include "platform/host_name.hpp"
#include "runtime/one_shot.hpp"
#include "support/fake_service/fake_browser.hpp"
#include "support/time_scale.hpp"
#include "util/url.hpp"

namespace kelpa::auth {
namespace {

using fake_service::Delivery;
using fake_service::Reply;
using testing::AppFixture;
using namespace std::chrono_literals;

using testing::port_refuses;

// Fixture for a sign-in that runs on a background thread. Call start and then finish: finish joins
// that thread and only then collects the secrets that tear-down searches for.
class BrowserSignIn : public ::testing::Test {
 protected:
  // Capturing starts before any sign-in runs, so everything written during the test is searched
  // later.
  void SetUp() override { ::testing::internal::CaptureStderr(); }

  // Only secrets collected by finish are searched. In a test that never calls finish, these loops
  // check nothing.
  void TearDown() override {
    // Nothing secret ever reaches standard error.
    const std::string written = ::testing::internal::GetCapturedStderr();
    for (const std::string& secret : secrets_) {
      EXPECT_EQ(written.find(secret), std::string::npos) << "standard error holds " << secret;
    }
    for (const std::string& line : fixture.failures()) {
      for (const std::string& secret : secrets_) EXPECT_EQ(line.find(secret), std::string::npos);
    }
  }

  // Runs sign_in on a jthread so the test thread stays free to act as the browser or to cancel.
  void start(SignInLimits limits = {}) {
    task_ = std::jthread([this, limits] { sign_in(fixture.app, limits); });
  }
  void finish() {
    task_.join();
    collect_secrets();
  }

  // The authorize page the sign-in showed in the main window.
  std::string authorize_page() {
    // Waits for the sign-in to open the page, then reads the URL from the first such call. This
    // suits tests that run a single sign-in.
    EXPECT_TRUE(fixture.await_window_call("open_external_link"));
    return fixture.window_operations.calls_of("open_external_link")
        .at(0)
        .args["url"]
        .get<std::string>();
  }

  // Reads the listener's port back from the redirect_uri query value. The dereferences require
  // that value to be present and to carry an explicit port.
  std::uint16_t listener_port(const std::string& authorize_url) {
    auto url = util::parse_url(authorize_url);
    auto redirect = util::parse_url(*util::first_query_value(*url, "redirect_uri"));
    return *redirect->port();
  }

  // published runs the UI queue first, so the list holds every state published so far, in order.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& payload : fixture.published())
      out.push_back(payload["phase"].get<std::string>());
    return out;
  }

  // A sign-in that has ended, whatever its outcome, opens /focus in the main window exactly once
  // and leaves neither a pending cancel nor a published redirect behind.
  void expect_ended_at_focus() {
    const auto focus = fixture.window_operations.calls_of("open_main_path");
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].args["path"], "/focus");
    EXPECT_FALSE(fixture.timer.sign_in_cancel.with([](auto& slot) { return slot.has_value(); }));
    EXPECT_FALSE(fixture.timer.sign_in_redirect.copy().has_value());
  }

  // Checks a signed-out ending: the phase, an optional sign-in problem with the given text,
  // nothing stored, and the /focus ending.
  void expect_signed_out_with(std::optional<std::string> problem) {
    const app::TimerSnapshot snapshot = fixture.snapshot();
    EXPECT_EQ(snapshot.phase, app::TimerPhase::signed_out);
    if (problem) {
      ASSERT_TRUE(snapshot.problem.has_value());
      EXPECT_EQ(snapshot.problem->kind, app::ProblemKind::sign_in);
      EXPECT_EQ(snapshot.problem->text, *problem);
    } else {
      EXPECT_EQ(snapshot.problem, std::nullopt);
    }
    EXPECT_EQ(fixture.stored_secret(), std::nullopt);
    expect_ended_at_focus();
  }

  AppFixture fixture;

 private:
  // Collects every value that must not be written out: each non-empty code, code_verifier and
  // refresh_token form field in any request the service saw, plus both tokens of the stored
  // session.
  void collect_secrets() {
    for (const auto& request : fixture.service.requests()) {
      for (const char* name : {"code", "code_verifier", "refresh_token"}) {
        if (auto value = request.form_value(name); value && !value->empty())
          secrets_.push_back(*value);
      }
    }
    if (auto stored = fixture.stored_secret()) {
      if (auto session = read_session_json(*stored)) {
        secrets_.push_back(session->access_token);
        secrets_.push_back(session->refresh_token);
      }
    }
  }

  std::jthread task_;
  std::vector<std::string> secrets_;
};

// read_registered rejects a repeated client_id but accepts repeats of other fields, giving back
// the client id.
TEST(RegistrationAnswer, OnlyARepeatedClientIdMakesItUnreadable) {
  EXPECT_EQ(read_registered(R"({"client_id":"c","client_id":"d"})"),
            std::unexpected(std::string("duplicate field `client_id`")));
  EXPECT_EQ(read_registered(R"({"client_id":"c","client_name":"a","client_name":"b"})"), "c");
}

// The full successful path, with the favicon requested first. The listener answers the favicon
// with the not-found bytes and the callback with the signed-in page.
TEST_F(BrowserSignIn, CompletesThroughTheLoopbackAndFetchesTheView) {
  start();
  const std::string url = authorize_page();
  const std::uint16_t port = listener_port(url);
  // The redirect published while waiting is the loopback callback on the listener's own port.
  EXPECT_EQ(fixture.timer.sign_in_redirect.copy()->url,
            "http://127.0.0.1:" + std::to_string(port) + "/callback");
  auto visit = fake_service::visit_authorize_page(url, Delivery::favicon_first);
  ASSERT_TRUE(visit) << visit.error();
  EXPECT_EQ(visit->favicon_answer, kNotFoundResponse);
  EXPECT_EQ(visit->answer, loopback_html_response(kSignedInTitle, kSignedInMessage));
  finish();

  // The registration body must equal this JSON exactly, including the public-client auth method
  // and the same callback URL.
  const auto clients = fixture.service.registered_clients();
  ASSERT_EQ(clients.size(), 1u);
  nlohmann::json registration;
  registration["client_name"] = api::device_client_name(platform::host_name().value_or(""));
  registration["grant_types"] = {"authorization_code", "refresh_token"};
  registration["redirect_uris"] = {"http://127.0.0.1:" + std::to_string(port) + "/callback"};
  registration["response_types"] = {"code"};
  registration["token_endpoint_auth_method"] = "none";
  EXPECT_EQ(clients[0].metadata, registration);
  const auto sent = fixture.service.requests_to("POST", "/api/oauth/register").at(0);
  EXPECT_EQ(sent.body, registration.dump());
  // The exchange is form-encoded, and its fields must arrive in exactly this order.
  const auto exchange = fixture.service.requests_to("POST", "/api/oauth/token").at(0);
  EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
  std::vector<std::string> names;
  for (const auto& [name, value] : exchange.form()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id",
                                             "code_verifier", "resource"}));

  auto stored = read_session_json(fixture.stored_secret().value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->server, fixture.service.origin());
  EXPECT_EQ(stored->client_id, clients[0].client_id);
  EXPECT_TRUE(fixture.service.access_token_valid(stored->access_token));
  EXPECT_EQ(fixture.timer.service->signed_in_server(), fixture.service.origin());

  // Once the session is stored, exactly one view fetch goes out, carrying the new access token.
  const auto fetch = fixture.service.requests_to("GET", "/api/v1/timer");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].header("Authorization"), "Bearer " + stored->access_token);
  // Only the first two phases are checked: signingIn, then ready.
  const auto seen = phases();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "signingIn");
  EXPECT_EQ(seen[1], "ready");
  EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::ready);
  const nlohmann::json view = fixture.snapshot().view;
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view["member"], fixture.service.current_view()["member"]);
  expect_ended_at_focus();
  // The listener is closed once the sign-in has ended.
  EXPECT_TRUE(port_refuses(port));
}

// The code is spent once the service has the exchange; a copy sent again is refused ("already
// used") and hides what went wrong.
TEST_F(BrowserSignIn, ACutTokenAnswerSendsTheCodeOnceAndTheNextClickStartsAfresh) {
  struct Case {
    std::string name;
    Reply cut;
  };
  // Answers at once but closes the connection partway through the body.
  Reply cut_mid_body = Reply::defaults_after(0ms);
  cut_mid_body.close_mid_body = true;
  const Case cases[] = {{"closed before the answer", Reply::dropped()},
                        {"closed in the middle of the tokens", cut_mid_body}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exchange goes out on the registration's connection, as it does with the real service.
    AppFixture local(std::nullopt, {.keep_alive = true});
    local.service.enqueue("POST", "/api/oauth/token", c.cut);
    // One click: start a sign-in and wait for its nth authorize page. Fetch that page with
    // httplib, which by default does not follow the redirect, and hand the Location to the
    // listener. Leaving the lambda destroys the jthread, which joins the sign-in.
    auto click = [&](std::size_t nth) {
      std::jthread task([&] { sign_in(local.app); });
      EXPECT_TRUE(local.await_window_call("open_external_link", nth));
      const std::string page =
          local.window_operations.calls_of("open_external_link").back().args["url"];
      // A client that reads by length: the fake browser would wait for the kept connection.
      httplib::Client browser(local.service.origin());
      // The page's query is already encoded. Sending it unchanged keeps it from being encoded a
      // second time.
      browser.set_url_encode(false);
      const auto redirect = browser.Get(page.substr(local.service.origin().size()));
      ASSERT_TRUE(redirect);
      EXPECT_TRUE(fake_service::deliver_to_listener(redirect->get_header_value("Location")));
    };
    // The cut exchange went out exactly once, and the run ended signed out with a reach problem
    // and nothing stored.
    click(1);
    EXPECT_EQ(local.service.requests_to("POST", "/api/oauth/token").size(), 1u);
    const app::TimerSnapshot cut = local.snapshot();
    EXPECT_EQ(cut.phase, app::TimerPhase::signed_out);
    ASSERT_TRUE(cut.problem.has_value());
    EXPECT_TRUE(cut.problem->text.starts_with("Can't reach 127.0.0.1: ")) << cut.problem->text;
    EXPECT_EQ(local.stored_secret(), std::nullopt);

    // The second click registers a new client and sends a new exchange, and this one signs in.
    click(2);
    EXPECT_EQ(local.service.registered_clients().size(), 2u);
    EXPECT_EQ(local.service.requests_to("POST", "/api/oauth/token").size(), 2u);
    EXPECT_EQ(local.snapshot().phase, app::TimerPhase::ready);
    EXPECT_NE(local.stored_secret(), std::nullopt);
  }
}

// Cancelling while the listener waits ends signed out with no problem, and no exchange is ever
// sent.
TEST_F(BrowserSignIn, CancelWhileWaitingForTheBrowser) {
  start();
  const std::uint16_t port = listener_port(authorize_page());
  cancel_sign_in(fixture.app);
  finish();
  expect_signed_out_with(std::nullopt);
  EXPECT_TRUE(port_refuses(port));
  EXPECT_TRUE(fixture.service.requests_to("POST", "/api/oauth/token").empty());
}

// The registration reply is held back 300 ms so the cancel lands while it is pending. The
// authorize page is still opened, and the sign-in then ends signed out.
TEST_F(BrowserSignIn, CancelDuringRegistrationStillShowsTheAuthorizePage) {
  fixture.service.enqueue("POST", "/api/oauth/register", Reply::defaults_after(300ms));
  start();
  ASSERT_TRUE(fixture.service.wait_for_requests_to("POST", "/api/oauth/register", 1));
  cancel_sign_in(fixture.app);
  const std::uint16_t port = listener_port(authorize_page());
  finish();
  expect_signed_out_with(std::nullopt);
  EXPECT_TRUE(port_refuses(port));
}

// The token reply is held back 300 ms and the cancel arrives while the exchange is in flight. The
// test expects the sign-in to complete and the session to be stored anyway.
TEST_F(BrowserSignIn, CancelDuringTheExchangeStillSignsIn) {
  fixture.service.enqueue("POST", "/api/oauth/token", Reply::defaults_after(300ms));
  start();
  const std::string url = authorize_page();
  ASSERT_TRUE(fake_service::visit_authorize_page(url));
  ASSERT_TRUE(fixture.service.wait_for_requests_to("POST", "/api/oauth/token", 1));
  cancel_sign_in(fixture.app);
  finish();
  EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::ready);
  EXPECT_TRUE(fixture.stored_secret().has_value());
  EXPECT_TRUE(port_refuses(listener_port(url)));
}

// The keyring refused (or nobody answered its prompt): signed in for this run, and the popover
// says so, also after the first view, which would clear an earlier problem.
TEST_F(BrowserSignIn, ASignInThatCantBeKeptIsShownAsAProblem) {
  // The credential store's write fails with this text, so the session cannot be kept.
  fixture.credentials.fail("write", "the credential store did not answer in time");
  start();
  ASSERT_TRUE(fake_service::visit_authorize_page(authorize_page()));
  finish();
  const std::string text =
      app::unkept_sign_in_problem("the credential store did not answer in time").text;
  // The problem can show up only after later publications, so the state is polled for up to a
  // scaled 10 s.
  const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(10s);
  while (std::chrono::steady_clock::now() < end &&
         !(fixture.published(), fixture.snapshot().problem)) {
    std::this_thread::sleep_for(5ms);
  }
  const app::TimerSnapshot shown = fixture.snapshot();
  EXPECT_EQ(shown.phase, app::TimerPhase::ready);
  EXPECT_TRUE(shown.view.is_object()) << "the view is shown as well";
  ASSERT_TRUE(shown.problem);
  // Not a "signIn" problem: its banner would offer a sign-in while one holds.
  EXPECT_EQ(shown.problem->kind, app::ProblemKind::offline);
  EXPECT_EQ(shown.problem->text, text);
  EXPECT_FALSE(fixture.stored_secret().has_value());
}

TEST_F(BrowserSignIn, WaitLimitEndsTheSignIn) {
  // A 200 ms wait limit with no browser visit ends the sign-in with the time-limit text.
  start(SignInLimits{.wait = 200ms, .listener = {}});
  const std::uint16_t port = listener_port(authorize_page());
  finish();
  expect_signed_out_with("Sign-in took too long. Try again.");
  EXPECT_TRUE(port_refuses(port));
}

// A second sign_in while one is pending publishes nothing, registers no client and opens no page.
TEST_F(BrowserSignIn, SecondSignInWhileOneWaitsReturnsAtOnce) {
  start();
  const std::string url = authorize_page();
  const std::size_t published = fixture.published().size();
  sign_in(fixture.app);  // returns without waiting
  EXPECT_EQ(fixture.published().size(), published);
  EXPECT_EQ(fixture.service.registered_clients().size(), 1u);
  EXPECT_EQ(fixture.window_operations.calls_of("open_external_link").size(), 1u);
  cancel_sign_in(fixture.app);
  finish();
  expect_signed_out_with(std::nullopt);
}

// The cancel is fired while the slot's lock is held: nobody finds the slot empty while the
// cancel is still on its way.
TEST(CancelSignIn, FiresWhileHoldingThePendingCancel) {
  AppFixture fixture;
  // A one-shot channel whose sender goes into the slot as the pending cancel.
  auto [sender, receiver] = runtime::make_one_shot<std::monostate>();
  fixture.timer.sign_in_cancel.set(app::SignInCancel{1, std::move(sender)});
  // A waiter whose lock the test holds stops the send halfway, where it wakes its waiters.
  auto waiter = std::make_shared<runtime::detail::Waiter>();
  receiver.source().attach(waiter);
  // Holding the waiter's mutex makes cancel_sign_in's send stall while it wakes waiters.
  std::unique_lock stalled(waiter->mutex);
  std::jthread cancel([&] { cancel_sign_in(fixture.app); });

  // Look at the slot until it is seen empty, or a look has to wait for the lock.
  bool held_while_sending = false;
  std::future<bool> look;  // kept past the loop: a look that waits ends only after the unlock
  const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(10s);
  while (std::chrono::steady_clock::now() < end) {
    look = std::async(std::launch::async, [&] {
      return fixture.timer.sign_in_cancel.with([](auto& slot) { return slot.has_value(); });
    });
    // A look that cannot finish within a scaled 200 ms is blocked on the slot's lock, which the
    // stalled cancel still holds.
    if (look.wait_for(kelpa::testing::scaled(200ms)) == std::future_status::timeout) {
      held_while_sending = true;
      break;
    }
    if (!look.get()) break;  // empty, and the send not finished
    std::this_thread::sleep_for(1ms);
  }
  // Releasing the waiter lets the send, and with it the cancel thread, finish.
  stalled.unlock();
  cancel.join();
  if (look.valid()) look.wait();
  EXPECT_TRUE(held_while_sending);
  // The receiver must have got the monostate value that the cancel sent.
  const auto fired = receiver.try_receive();
  EXPECT_TRUE(fired && fired->has_value());
  cancel_sign_in(fixture.app);  // a second one finds nothing to fire
  EXPECT_FALSE(fixture.timer.sign_in_cancel.with([](auto& slot) { return slot.has_value(); }));
}

TEST_F(BrowserSignIn, CancelledSignInThatEndsLateLeavesTheNewerOneAlone) {
  // A is cancelled while its registration is slow; B starts and waits for the browser.
  fixture.service.enqueue("POST", "/api/oauth/register", Reply::defaults_after(500ms));
  // A runs on its own thread and is joined only after B has published its redirect. A's late end
  // therefore happens while B is waiting.
  std::jthread older([this] { sign_in(fixture.app); });
  ASSERT_TRUE(fixture.service.wait_for_requests_to("POST", "/api/oauth/register", 1));
  cancel_sign_in(fixture.app);
  start();
  const std::string url = authorize_page();
  const std::string callback =
      "http://127.0.0.1:" + std::to_string(listener_port(url)) + "/callback";
  older.join();

  // A's end changed nothing of B's: one authorize page, B's callback, no "/focus", still waiting.
  EXPECT_EQ(fixture.service.registered_clients().size(), 2u);
  EXPECT_EQ(fixture.window_operations.calls_of("open_external_link").size(), 1u);
  ASSERT_TRUE(fixture.timer.sign_in_redirect.copy().has_value());
  EXPECT_EQ(fixture.timer.sign_in_redirect.copy()->url, callback);
  EXPECT_TRUE(fixture.window_operations.calls_of("open_main_path").empty());
  EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::signing_in);

  // B then completes normally once its page is visited.
  ASSERT_TRUE(fake_service::visit_authorize_page(url));
  finish();
  EXPECT_EQ(fixture.snapshot().phase, app::TimerPhase::ready);
  expect_ended_at_focus();
}

// Each case breaks one step and gives the problem text the sign-in must end with. reaches_browser
// says whether the page has to be visited before that failure can happen.
TEST_F(BrowserSignIn, FailuresBecomeTheSignInProblem) {
  struct Case {
    std::string name;
    std::function<void(AppFixture&)> arrange;
    bool reaches_browser;
    std::string problem;
  };
  const Case cases[] = {
      {"registration refused",
       [](AppFixture& f) {
         // A refused registration is reported together with its status code.
         f.service.enqueue("POST", "/api/oauth/register", Reply::json(400, {{"error", "x"}}));
       },
       false, "Kelpa didn't take the sign-in (400). Try again in a moment."},
      {"registration without client id",
       [](AppFixture& f) {
         f.service.enqueue("POST", "/api/oauth/register", Reply::json(201, {{"id", "x"}}));
       },
       false, "missing field `client_id`"},
      {"registration answered with a page",
       [](AppFixture& f) {
         // A registration answer that is not JSON yields the shared unreadable-answer text.
         f.service.enqueue("POST", "/api/oauth/register",
                           Reply::text(201, "<html>sign-in is down</html>", "text/html"));
       },
       false, std::string(api::kUnreadableAnswerText)},
      {"authorize page not shown",
       [](AppFixture& f) {
         // The error from opening the page becomes the problem text word for word.
         f.window_operations.set_open_external_link_result(
             std::unexpected(std::string("relative URL without a base")));
       },
       false, "relative URL without a base"},
      {"user said no",
       [](AppFixture& f) {
         // The service redirects back with access_denied instead of a code.
         fake_service::AuthorizeOutcome refused;
         refused.error = "access_denied";
         f.service.set_authorize_outcome(refused);
       },
       true, "Kelpa Timer wasn't allowed. Sign in again whenever you're ready."},
      {"exchange refused with a description",
       [](AppFixture& f) {
         f.service.enqueue("POST", "/api/oauth/token",
                           Reply::json(400, {{"error", "invalid_grant"},
                                             {"error_description", "The code expired."}}));
       },
       true, "The code expired."},
      {"exchange refused without a code",
       [](AppFixture& f) {
         // A refusal without an error field gets the generic text, even though it carries a
         // description.
         f.service.enqueue("POST", "/api/oauth/token",
                           Reply::json(400, {{"error_description", "no code"}}));
       },
       true, "Kelpa didn't finish the sign-in. Try again."},
      {"exchange answered with a page",
       [](AppFixture& f) {
         f.service.enqueue("POST", "/api/oauth/token", Reply::text(200, "<html>ok</html>"));
       },
       true, std::string(api::kUnreadableAnswerText)},
      {"exchange gave a token with a line break",
       [](AppFixture& f) {
         // An access token containing CR LF is rejected while reading the answer, with this field
         // message.
         f.service.enqueue("POST", "/api/oauth/token",
                           Reply::json(200, {{"access_token", "a\r\nX-Injected: yes"},
                                             {"refresh_token", "r"},
                                             {"expires_in", 3600}}));
       },
       true, "invalid value for `access_token`, expected a token without control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture local;
    c.arrange(local);
    // Every case has its own fixture and service, so queued replies never carry over from one case
    // to the next.
    std::jthread task([&] { sign_in(local.app); });
    if (c.reaches_browser) {
      ASSERT_TRUE(local.await_window_call("open_external_link"));
      ASSERT_TRUE(
          fake_service::visit_authorize_page(local.window_operations.calls_of("open_external_link")
                                                 .at(0)
                                                 .args["url"]
                                                 .get<std::string>()));
    }
    task.join();
    const app::TimerSnapshot snapshot = local.snapshot();
    EXPECT_EQ(snapshot.phase, app::TimerPhase::signed_out);
    ASSERT_TRUE(snapshot.problem.has_value());
    EXPECT_EQ(snapshot.problem->kind, app::ProblemKind::sign_in);
    EXPECT_EQ(snapshot.problem->text, c.problem);
    EXPECT_EQ(local.stored_secret(), std::nullopt);
    // Every failure still ends at /focus exactly once and leaves no pending cancel.
    ASSERT_EQ(local.window_operations.calls_of("open_main_path").size(), 1u);
    EXPECT_FALSE(local.timer.sign_in_cancel.with([](auto& slot) { return slot.has_value(); }));
  }
}

}  // namespace
}  // namespace kelpa::auth
