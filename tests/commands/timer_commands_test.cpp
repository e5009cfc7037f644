/*
 * Drives the timer commands through CommandFixture, which invokes a command by name against a fake
 * service and exposes both the requests that service received and the app's published states.
 * start, stop, search and refresh are checked for the bodies they send, the replies they return
 * and the problem or phase they leave in the timer state. One test instead builds a TestApp on a
 * real clock and a real socket service. There it times a poll and a start while 200 searches hang.
 */
#include "commands/timer_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/polling.hpp"
#include "command_fixture.hpp"
#include "support/time_scale.hpp"

namespace kelpa::commands {
namespace {

using fake_service::Reply;
using nlohmann::json;
using testing::CommandFixture;
using namespace std::chrono_literals;

// A view with a running entry; once published, it gives stop the entry id "entry-9" that its
// retries carry.
const json kRunningView = json::parse(R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":0,"rate":1},
    "dayEnds":"2026-03-02T23:00:00Z","running":{"entryId":"entry-9","clock":{"ms":0,"rate":1}}})");

TEST(StartCommand, SendsTheBodyAndAnswersTheReplyWhateverItsStatus) {
  CommandFixture f;
  // Even a 409 is answered as a value holding the status and body; only an absent answer becomes
  // an error.
  f.service.enqueue("POST", "/api/v1/timer", Reply::json(409, {{"error", "already_running"}}));
  const auto out = f.invoke("start", {{"target", {{"taskId", "t1"}, {"activityId", "a"}}}});
  ASSERT_TRUE(out.reply) << out.reply.error();
  EXPECT_EQ(out.reply->dump(), R"({"status":409,"body":{"error":"already_running"}})");
  const auto sent = f.service.requests_to("POST", "/api/v1/timer");
  ASSERT_EQ(sent.size(), 1u);
  // Only taskId is sent: the first matching rule of target_to_start_body wins and activityId is
  // dropped.
  EXPECT_EQ(sent[0].body, R"({"taskId":"t1"})");
  EXPECT_TRUE(f.test->states().empty()) << "a 409 leaves the state alone";
}

// The pages get the view, the look and the reply body with their keys as the service sent them.
TEST(StartCommand, TheServicesKeyOrderReachesThePages) {
  // The keys are deliberately out of sorted order, nested too (zeta before asOf, b before a). Each
  // dump() matches the raw text only if nothing along the way re-sorted them.
  const std::string look = R"({"theme":"dark","accent":"#ff8800","tags":{"z":1,"a":2}})";
  const std::string view = R"({"zeta":{"b":1,"a":2},"asOf":"2026-03-02T09:00:00Z",)"
                           R"("today":{"rate":0,"ms":5},"dayEnds":"2026-03-02T23:00:00Z",)"
                           R"("look":)" +
                           look + R"(,"alpha":[{"y":1,"x":2}]})";
  const std::string body = R"({"timer":)" + view + R"(,"ok":true})";
  CommandFixture f;
  f.service.enqueue("POST", "/api/v1/timer", Reply::text(200, body, "application/json"));
  const auto out = f.invoke("start", {{"target", {{"taskId", "t1"}}}});
  ASSERT_TRUE(out.reply) << out.reply.error();
  EXPECT_EQ(out.reply->dump(), R"({"status":200,"body":)" + body + "}");

  ASSERT_FALSE(f.test->states().empty());
  // The last published state is the one this start produced.
  const auto event = f.test->states().back();
  EXPECT_EQ(event["view"].dump(), view);
  EXPECT_EQ(event["look"].dump(), look);
  const auto snapshot = f.invoke("snapshot");
  ASSERT_TRUE(snapshot.reply);
  EXPECT_EQ((*snapshot.reply)["view"].dump(), view);
  EXPECT_EQ((*snapshot.reply)["look"].dump(), look);
  // The look from the reply is also what the saved settings now hold.
  EXPECT_EQ(f.test->timer->settings.copy().look->dump(), look);
}

TEST(StartCommand, NothingToStartSendsNothing) {
  CommandFixture f;
  // A lone projectId, an empty object, and personal and resume both false each give no start body.
  // So each fails before any request is made.
  for (json target :
       {json{{"projectId", "p"}}, json::object(), json{{"personal", false}, {"resume", false}}}) {
    const auto out = f.invoke("start", {{"target", target}});
    EXPECT_EQ(out.reply, shell::CommandReply(std::unexpected("Nothing to start.")));
  }
  EXPECT_TRUE(f.timer_requests().empty());
}

TEST(StartCommand, NoAnswerIsReportedIntoTheState) {
  CommandFixture f;
  // With the service stopped, no answer comes at all.
  f.service.stop();
  const auto out = f.invoke("start", {{"target", {{"resume", true}}}});
  ASSERT_FALSE(out.reply);
  const auto problem = f.test->timer->state.copy().snapshot.problem;
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, app::ProblemKind::offline);
  EXPECT_EQ(problem->text, out.reply.error());
}

// However many searches hang at the service, the poll and a start go through at once.
TEST(TimerCommands, ThePollAndStartAreAnsweredBehindTwoHundredHangingSearches) {
  constexpr std::size_t kSearches = 200;
  // Workers are sized so that all 200 hanging searches still leave 16 to answer the poll and the
  // start.
  fake_service::FakeService service({.port = 0, .demo = false, .workers = kSearches + 16});
  const auto tokens = service.issue_tokens(3600);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The stored session expires an hour after now, in milliseconds (now + 3,600,000).
  kelpa::testing::TestApp t(
      {.init = kelpa::testing::default_timer_init(),
       .service_origin = service.origin(),
       .stored = api::Session{service.origin(), tokens.client_id, tokens.access_token,
                              tokens.refresh_token, now + 3'600'000},
       .system_clock = true});
  service.set_reply("GET", "/api/v1/timer/search", Reply::hanging());
  // Started a few at a time: the fake service's listen queue holds five connections, and a
  // connection it dropped is tried again only after a second, then two, then four...
  constexpr std::size_t kAtOnce = 4;
  std::vector<std::jthread> searches;
  // One deadline, scaled for slow machines, bounds every batch's wait together.
  const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(20s);
  for (std::size_t i = 0; i < kSearches; ++i) {
    searches.emplace_back([&t, i] { (void)search(t.app, "kelp " + std::to_string(i)); });
    // After every fourth thread and after the last, it waits until that many searches hang. For
    // example, i = 3 waits for 4. This keeps the fake service's small listen queue from dropping
    // connections.
    if ((i + 1) % kAtOnce != 0 && i + 1 != kSearches) continue;
    while (service.hung_count() < i + 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
  }
  // All 200 must be hanging before the poll and start are timed, or the timing would prove
  // nothing.
  EXPECT_EQ(service.hung_count(), kSearches);

  const auto limit = kelpa::testing::scaled(500ms);
  const auto polled_at = std::chrono::steady_clock::now();
  app::fetch_timer_view(t.app);
  const auto poll = std::chrono::steady_clock::now() - polled_at;
  EXPECT_LT(poll, limit);
  // Exactly one timer read shows the poll was not retried.
  EXPECT_EQ(service.requests_to("GET", "/api/v1/timer").size(), 1u);
  EXPECT_FALSE(t.timer->state.copy().snapshot.problem);

  const auto started_at = std::chrono::steady_clock::now();
  Target ticket;
  ticket.task_id = "t1";
  auto started = start(t.app, ticket);
  const auto start_took = std::chrono::steady_clock::now() - started_at;
  EXPECT_TRUE(started) << started.error();
  EXPECT_LT(start_took, limit);
  ::testing::Test::RecordProperty(
      "poll_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(poll).count()));
  ::testing::Test::RecordProperty(
      "start_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(start_took).count()));

  service.clear_all_replies();
  // The jthreads in searches join when they are destroyed at the end of the test. Releasing the
  // hung replies lets those joins finish.
  service.release_hung();
}

// An answer that comes after the client's time limit: no reply, an `other` failure.
Reply too_late(Reply reply) {
  // Three times the client's limit, so the client always gives up before the reply arrives.
  reply.delay = testing::kClientTimeLimit * 3;
  return reply;
}

TEST(StopCommand, RetriesWithEntryAndAgoAfterOneTwoAndFourSeconds) {
  CommandFixture f;
  f.publish_view(kRunningView);
  // Four late replies, one for the first try and one for each of the three retries.
  for (int i = 0; i < 4; ++i) {
    f.service.enqueue("DELETE", "/api/v1/timer",
                      too_late(Reply::json(200, {{"timer", kRunningView}})));
  }
  const auto out = f.invoke("stop", {{"pause", true}});
  ASSERT_FALSE(out.reply);
  // The waits double: 1000, 2000, 4000 ms.
  EXPECT_EQ(f.test->clock.waits(),
            (std::vector<runtime::Millis>{runtime::Millis(1000), runtime::Millis(2000),
                                          runtime::Millis(4000)}));
  const auto sent = f.service.requests_to("DELETE", "/api/v1/timer");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json(), json({{"reason", "paused"}}));
  // ago is the total waited before this try: 1000, then 1000 + 2000 = 3000, then 3000 + 4000 =
  // 7000. The first try has neither ago nor entry.
  EXPECT_EQ(sent[1].json(), json({{"ago", 1000}, {"entry", "entry-9"}, {"reason", "paused"}}));
  EXPECT_EQ(sent[2].json(), json({{"ago", 3000}, {"entry", "entry-9"}, {"reason", "paused"}}));
  // Checked as raw text, so the key order of the sent body is fixed too.
  EXPECT_EQ(sent[3].body, R"({"ago":7000,"entry":"entry-9","reason":"paused"})");
  EXPECT_EQ(f.test->timer->state.copy().snapshot.problem->text, out.reply.error());
}

TEST(StopCommand, NoRetryWithoutARunningEntry) {
  CommandFixture f;
  // No view with a running entry has been published, so there is nothing to name in a retry.
  f.service.enqueue("DELETE", "/api/v1/timer", too_late(Reply::json(200, json::object())));
  const auto out = f.invoke("stop", {{"pause", false}});
  ASSERT_FALSE(out.reply);
  EXPECT_TRUE(f.test->clock.waits().empty());
  const auto sent = f.service.requests_to("DELETE", "/api/v1/timer");
  ASSERT_EQ(sent.size(), 1u);
  // With pause false, no reason key is sent.
  EXPECT_EQ(sent[0].body, "{}");
}

TEST(StopCommand, AnEndedSignInIsNotRetried) {
  CommandFixture f;
  f.publish_view(kRunningView);
  f.service.expire_access_tokens();
  // The refresh is refused, so the sign-in cannot be renewed and the 401 stands.
  f.service.set_reply("POST", "/api/oauth/token", Reply::json(400, {{"error", "invalid_grant"}}));
  f.service.set_reply("DELETE", "/api/v1/timer", Reply::json(401, json::object()));
  const auto out = f.invoke("stop", {{"pause", false}});
  ASSERT_FALSE(out.reply);
  EXPECT_TRUE(f.test->clock.waits().empty());
  // The failed stop leaves the timer signed out instead of retrying.
  EXPECT_EQ(f.test->timer->state.copy().snapshot.phase, app::TimerPhase::signed_out);
}

TEST(SearchCommand, TrimsCutsAndEncodesTheQuery) {
  struct Case {
    std::string query;
    std::string sent;
  } cases[] = {
      {"  fix the\u00A0bug \n", "fix the\u00A0bug"},
      {"   ", ""},
      {std::string(301, 'x'), std::string(300, 'x')},
      {std::string(299, 'y') + "\u00E9\u00E9", std::string(299, 'y') + "\u00E9"},
      {"a&b=c d", "a&b=c d"},
  };
  CommandFixture f;
  for (const auto& c : cases) {
    // Clearing the log leaves only this case's request for requests_to.
    f.service.clear_log();
    ASSERT_TRUE(f.invoke("search", {{"query", c.query}}).reply);
    const auto sent = f.service.requests_to("GET", "/api/v1/timer/search");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query_value("q"), c.sent);
  }
  // & becomes %26 and a space becomes +, so the query cannot split into other parameters.
  EXPECT_EQ(search_path("a&b c"), "/api/v1/timer/search?q=a%26b+c");
}

TEST(SearchCommand, RepliesBecomeTheAnswerOrAnError) {
  struct Case {
    Reply reply;
    shell::CommandReply answer;
  } cases[] = {
      {Reply::json(200, {{"tickets", json::array()}}),
       nlohmann::ordered_json{{"tickets", nlohmann::ordered_json::array()}}},
      {Reply::empty(200), nlohmann::ordered_json(nullptr)},
      {Reply::empty(204), std::unexpected(std::string(kSearchFailed))},
      {Reply::json(422, {{"error", "query_too_short"}}),
       std::unexpected(std::string("query_too_short"))},
      {Reply::json(422, {{"error", ""}}), std::unexpected(std::string(""))},
      {Reply::json(500, {{"error", 5}}), std::unexpected(std::string(kSearchFailed))},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps enqueued replies from carrying over.
    CommandFixture f;
    f.service.enqueue("GET", "/api/v1/timer/search", c.reply);
    EXPECT_EQ(f.invoke("search", {{"query", "x"}}).reply, c.answer) << c.reply.status;
  }
  // A non-200 goes through the reply rules: a 500 shows the offline problem.
  CommandFixture f;
  f.service.enqueue("GET", "/api/v1/timer/search", Reply::empty(503));
  (void)f.invoke("search", {{"query", "x"}});
  EXPECT_EQ(f.test->timer->state.copy().snapshot.problem->kind, app::ProblemKind::offline);
}

TEST(RefreshCommand, ReadsTheViewOnce) {
  CommandFixture f;
  const auto out = f.invoke("refresh");
  ASSERT_TRUE(out.reply);
  // Refresh makes exactly one read of the view and stores what it read.
  EXPECT_EQ(f.timer_requests(), (std::vector<std::string>{"GET /api/v1/timer"}));
  EXPECT_TRUE(f.test->timer->state.copy().view);
}

}  // namespace
}  // namespace kelpa::commands
