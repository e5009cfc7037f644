/*
 * Drives apply_timer_reply, report_service_error and remember_reminder_id through a TestApp, then
 * reads back its clock, notifier and published states. Each test builds a fresh app, usually from
 * ready_init, and feeds it service replies by status and body. It then compares the shared
 * published snapshot, the typed view, the settings and the settings.json file against what the
 * reply should leave. Replies may carry a send number as their third value, and several tests
 * check that this number and the view's asOf decide which reply wins. Reminder tests check that
 * ids are recorded and saved before notifications are shown, and that the fifty-id cap spares ids
 * still in the view.
 */
#include "app/timer_reply.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.hpp"
#include "support/test_app/test_app.hpp"

namespace kelpa::app {
namespace {

using kelpa::testing::TestApp;
using json = nlohmann::ordered_json;

// The newer of the two views: its asOf is an hour after kOlderView's. Its unknown "extra" member
// lets tests check that the raw view is published as received.
const json kView = json::parse(R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":600,"rate":1},
                                   "dayEnds":"2026-03-02T23:00:00Z","extra":{"kept":true}})");
// The starting view of ready_init; a reply that leaves the view alone keeps this one, so tests can
// tell a kept view from a replaced one.
const json kOlderView = json::parse(R"({"asOf":"2026-03-02T08:00:00Z","today":{"ms":1,"rate":0},
                                        "dayEnds":"2026-03-02T23:00:00Z"})");

// Builds a ready snapshot holding kOlderView with received_at 77, a value no reply here sets, so a
// check can tell whether a reply stamped a new arrival time; data_dir decides whether settings are
// saved to a folder.
TimerInit ready_init(std::optional<std::filesystem::path> data_dir = std::nullopt) {
  TimerInit init = kelpa::testing::default_timer_init();
  init.snapshot.phase = TimerPhase::ready;
  init.snapshot.view = kOlderView;
  init.snapshot.received_at = 77;
  init.data_dir = std::move(data_dir);
  return init;
}

using kelpa::testing::TempFolder;

// Status decides the outcome: only a 200 whose timer object has asOf replaces the view, and 403
// counts only with the exact error "plan". Any 423 closes, while 429 or 5xx keep the old view with
// an offline problem; every other reply leaves the snapshot untouched and publishes nothing.
TEST(ApplyTimerReply, StatusDecidesStateAndProblem) {
  const json bad_view = {{"asOf", "2026-03-02T09:00:00Z"}};  // no "today": the typed reading fails
  struct Case {
    const char* name;
    std::uint16_t status;
    json body;
    bool changes;
    std::optional<Problem> problem;
    json view;  // what "view" becomes when it changes
  } cases[] = {
      {"200 wrapped", 200, {{"timer", kView}}, true, std::nullopt, kView},
      {"200 bare view", 200, kView, true, std::nullopt, kView},
      {"200 unreadable typed view", 200, {{"timer", bad_view}}, true, std::nullopt, bad_view},
      {"200 timer null", 200, {{"timer", nullptr}}, false, {}, {}},
      {"200 without asOf", 200, {{"today", 1}}, false, {}, {}},
      {"200 body not JSON", 200, nullptr, false, {}, {}},
      {"201 with a view", 201, {{"timer", kView}}, false, {}, {}},
      {"204", 204, nullptr, false, {}, {}},
      {"499", 499, {{"timer", kView}}, false, {}, {}},
      {"403 plan",
       403,
       {{"error", "plan"}},
       true,
       Problem{ProblemKind::plan, std::string(kPlanText)},
       nullptr},
      {"403 Plan", 403, {{"error", "Plan"}}, false, {}, {}},
      {"403 plan and a blank", 403, {{"error", "plan "}}, false, {}, {}},
      {"423 empty error",
       423,
       {{"error", ""}},
       true,
       Problem{ProblemKind::closed, "This workspace is paused."},
       nullptr},
      {"423 number error",
       423,
       {{"error", 3}},
       true,
       Problem{ProblemKind::closed, "This workspace is paused."},
       nullptr},
      {"423 no body", 423, nullptr, true, Problem{ProblemKind::closed, "This workspace is paused."},
       nullptr},
      {"423 sentence",
       423,
       {{"error", "Closed for the audit."}},
       true,
       Problem{ProblemKind::closed, "Closed for the audit."},
       nullptr},
      {"429", 429, nullptr, true, Problem{ProblemKind::offline, std::string(kShortBreakText)},
       kOlderView},
      {"500", 500, nullptr, true, Problem{ProblemKind::offline, std::string(kServerErrorText)},
       kOlderView},
      {"503 with a view",
       503,
       {{"timer", kView}},
       true,
       Problem{ProblemKind::offline, std::string(kServerErrorText)},
       kOlderView},
  };
  // Each case starts from a fresh app at clock 5'000, so a stamped received_at reads 5'000 and an
  // unstamped one keeps 77.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t(ready_init());
    t.clock.set_now_ms(5'000);
    const TimerSnapshot before = t.timer->state.copy().snapshot;
    apply_timer_reply(t.app, api::ServiceReply{c.status, c.body});
    const PublishedState after = t.timer->state.copy();
    // An ignored reply must neither change the snapshot nor publish a state.
    if (!c.changes) {
      EXPECT_EQ(after.snapshot, before);
      EXPECT_TRUE(t.states().empty());
      continue;
    }
    ASSERT_EQ(t.states().size(), 1u);
    EXPECT_EQ(after.snapshot.problem, c.problem);
    EXPECT_EQ(after.snapshot.view, c.view);
    EXPECT_EQ(after.snapshot.phase, TimerPhase::ready);
    // Only a 200 stamps the arrival time, and the typed view exists only when the raw view also
    // reads: the unreadable case publishes bad_view with no typed view.
    const bool applied_view = c.status == 200;
    EXPECT_EQ(after.snapshot.received_at, applied_view ? 5'000 : 77);
    EXPECT_EQ(after.view.has_value(), applied_view && c.view == kView);
  }
}

// Starts from the default init carrying an offline problem rather than from ready_init: a readable
// view moves the phase to ready and clears the problem.
TEST(ApplyTimerReply, ViewClearsAProblemFromAnyPhase) {
  TimerInit init = kelpa::testing::default_timer_init();
  init.snapshot.problem = Problem{ProblemKind::offline, "down"};
  TestApp t(std::move(init));
  apply_timer_reply(t.app, {200, {{"timer", kView}}});
  const auto s = t.timer->state.copy().snapshot;
  EXPECT_EQ(s.phase, TimerPhase::ready);
  EXPECT_FALSE(s.problem);
  // The published state carries the raw view, unknown members included.
  EXPECT_EQ(t.states().back()["view"]["extra"], json({{"kept", true}}));
}

// Builds kView with count reminders whose ids run from r<first> to r<first+count-1>; for example
// (60, 1) gives only r60.
json view_with_reminders(int first, int count) {
  json v = kView;
  v["reminders"] = json::array();
  for (int i = first; i < first + count; ++i)
    v["reminders"].push_back(
        {{"id", "r" + std::to_string(i)}, {"title", "T" + std::to_string(i)}, {"body", "B"}});
  return v;
}

TEST(ApplyTimerReply, RemindersAreAnnouncedOnceWhileTheyStayInTheView) {
  TempFolder folder;
  TestApp t(ready_init(folder.path()));
  // More reminders than the cap, three polls: each announced once, all ids kept.
  for (int poll = 0; poll < 3; ++poll)
    apply_timer_reply(t.app, {200, {{"timer", view_with_reminders(0, 60)}}});
  // Sixty notifications, not 180, show that repeated polls add nothing once an id is recorded.
  EXPECT_EQ(t.notifier.shown().size(), 60u);
  auto ids = t.timer->settings.copy().shown_reminders;
  ASSERT_EQ(ids.size(), 60u);
  // The in-memory list and the one reloaded from settings.json must match, which shows the ids
  // were saved.
  EXPECT_EQ(load_settings(folder.path()).settings.shown_reminders, ids);

  // Once they leave the view the cap applies again: the oldest go first.
  apply_timer_reply(t.app, {200, {{"timer", view_with_reminders(60, 1)}}});
  ids = t.timer->settings.copy().shown_reminders;
  // Adding r60 makes 61 ids, and none of the older sixty is in the view now, so the eleven oldest,
  // r0 to r10, go and r11 becomes the front.
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "r11");
  EXPECT_EQ(ids.back(), "r60");
  EXPECT_EQ(t.notifier.shown().size(), 61u);

  // An id pushed out is announced again if the service sends it again; a kept one is not.
  apply_timer_reply(t.app, {200, {{"timer", view_with_reminders(10, 2)}}});
  // r10 was dropped above, so it is announced again as the 62nd notification; r11 is still kept,
  // so nothing else shows.
  ASSERT_EQ(t.notifier.shown().size(), 62u);
  EXPECT_EQ(t.notifier.shown()[61].title, "T10");
}

// A reminder listed twice in one reply shows a single notification; this reply passes the bare
// view, not a wrapped one.
TEST(ApplyTimerReply, SameIdTwiceInOneListIsOneNotification) {
  TestApp t(ready_init());
  json v = view_with_reminders(0, 1);
  v["reminders"].push_back(v["reminders"][0]);
  apply_timer_reply(t.app, {200, v});
  EXPECT_EQ(t.notifier.shown().size(), 1u);
}

// Ids are recorded while notifications are off, so turning them back on does not show the
// reminders that arrived in the meantime.
TEST(ApplyTimerReply, NotificationsOffStillRecordsTheIds) {
  TestApp t(ready_init());
  t.timer->settings.with([](Settings& s) { s.notifications = false; });
  apply_timer_reply(t.app, {200, view_with_reminders(0, 2)});
  EXPECT_TRUE(t.notifier.shown().empty());
  EXPECT_EQ(t.timer->settings.copy().shown_reminders, (std::vector<std::string>{"r0", "r1"}));
  t.timer->settings.with([](Settings& s) { s.notifications = true; });
  apply_timer_reply(t.app, {200, view_with_reminders(0, 2)});
  EXPECT_TRUE(t.notifier.shown().empty());
}

// The ids are stored and saved before any is shown: a notification that fails is reported
// once, the next one is still shown, and later replies that carry it don't try it again.
TEST(ApplyTimerReply, AFailedNotificationIsReportedOnceAndNotTriedAgain) {
  TempFolder folder;
  TestApp t(ready_init(folder.path()));
  // Only the first show call fails, which is r0's on the first poll.
  t.notifier.fail_once("show", "no notification server");
  for (int poll = 0; poll < 3; ++poll) apply_timer_reply(t.app, {200, view_with_reminders(0, 2)});
  // Two show calls over three polls, r0's failed one and r1's: neither is tried again because both
  // ids were saved first.
  EXPECT_EQ(t.notifier.count("show"), 2u);
  ASSERT_EQ(t.notifier.shown().size(), 1u);
  EXPECT_EQ(t.notifier.shown()[0].title, "T1");
  EXPECT_EQ(t.failure_lines(),
            (std::vector<std::string>{
                "Kelpa Timer couldn't show a notification: no notification server"}));
  // The failure is reported as a failure line and does not change the phase.
  EXPECT_EQ(t.timer->state.copy().snapshot.phase, TimerPhase::ready);
  EXPECT_EQ(load_settings(folder.path()).settings.shown_reminders,
            (std::vector<std::string>{"r0", "r1"}));
}

// These replies carry no send number, so asOf alone orders them, and a view older than the one
// held is dropped.
TEST(ApplyTimerReply, AnOlderViewArrivingLastDoesNotReplaceANewerOne) {
  TestApp t(ready_init());
  json started = kView;
  started["asOf"] = "2026-03-02T09:00:05Z";
  started["running"] = {{"entryId", "e1"}, {"clock", {{"ms", 0}, {"rate", 1}}}};
  t.clock.set_now_ms(1'000);
  // The start reply has an extra "ok" member beside "timer", and the view is still read from
  // "timer".
  apply_timer_reply(t.app, {200, {{"ok", true}, {"timer", started}}});
  // The poll was sent before the start but answered after it.
  t.clock.set_now_ms(2'000);
  apply_timer_reply(t.app, {200, {{"timer", kView}}});
  auto s = t.timer->state.copy();
  EXPECT_EQ(s.snapshot.view, started);
  // received_at stays 1'000 because the ignored reply at 2'000 stamped nothing.
  EXPECT_EQ(s.snapshot.received_at, 1'000);
  ASSERT_TRUE(s.view && s.view->running);

  // The same moment, a later one, or an "asOf" that does not read all replace it.
  for (const char* as_of : {"2026-03-02T09:00:05Z", "2026-03-02T09:00:06Z", "soon"}) {
    SCOPED_TRACE(as_of);
    json next = kView;
    next["asOf"] = as_of;
    apply_timer_reply(t.app, {200, {{"timer", next}}});
    EXPECT_EQ(t.timer->state.copy().snapshot.view, next);
  }
}

// When replies carry a send number, that number is compared first, and asOf only breaks ties
// between replies of the same send.
TEST(ApplyTimerReply, TheOrderOfSendingDecidesWhichReplyIsNewer) {
  TestApp t(ready_init());
  // The third ServiceReply value is the send number.
  auto reply = [](const char* as_of, std::uint64_t sent) {
    json view = kView;
    view["asOf"] = as_of;
    return api::ServiceReply{200, {{"timer", view}}, sent};
  };
  struct Step {
    const char* as_of;
    std::uint64_t sent;
    bool published;
  };
  // Trace: 5 publishes; 6 and 7 publish although their asOf went back an hour; 4 is older than the
  // held 7 and is dropped despite its asOf of 10:00; the second 7, at 07:00, is before the held
  // 08:00:01 and is dropped; the third 7, at 08:00:02, publishes.
  const Step steps[] = {
      {"2026-03-02T09:00:00Z", 5, true},
      // The service's clock stepped back an hour: a later request's view still replaces it.
      {"2026-03-02T08:00:00Z", 6, true},
      {"2026-03-02T08:00:01Z", 7, true},
      // A request sent earlier but answered last is stale, whatever its clock says.
      {"2026-03-02T10:00:00Z", 4, false},
      // Between replies of one send, the service's clock decides.
      {"2026-03-02T07:00:00Z", 7, false},
      {"2026-03-02T08:00:02Z", 7, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.as_of) + " sent " + std::to_string(step.sent));
    const json before = t.timer->state.copy().snapshot.view;
    const api::ServiceReply r = reply(step.as_of, step.sent);
    apply_timer_reply(t.app, r);
    // A dropped reply leaves the held view exactly as before.
    EXPECT_EQ(t.timer->state.copy().snapshot.view, step.published ? r.body["timer"] : before);
  }
}

// Problem replies follow the same send order as views, in both directions.
TEST(ApplyTimerReply, AProblemAnsweredLateNeitherReplacesNorIsReplacedByAnOlderRequest) {
  json later_view = kView;
  later_view["asOf"] = "2026-03-02T09:30:00Z";
  struct Case {
    const char* name;
    std::uint16_t status;
    json body;
  } cases[] = {
      {"403 plan", 403, {{"error", "plan"}}},
      {"423", 423, {{"error", "Closed for the audit."}}},
      {"429", 429, nullptr},
      {"500", 500, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t(ready_init());
    // The view from send 5 is held first.
    apply_timer_reply(t.app, {200, {{"timer", kView}}, 5});
    // Sent before the view's request, answered after it.
    apply_timer_reply(t.app, {c.status, c.body, 4});
    PublishedState s = t.timer->state.copy();
    EXPECT_EQ(s.snapshot.view, kView);
    EXPECT_TRUE(s.view);
    // Send 4's problem is dropped entirely: the view and typed view stay, and no problem is set.
    EXPECT_EQ(s.snapshot.problem, std::nullopt);

    // Sent after it: the problem stands, and a request sent in between can't take it back.
    apply_timer_reply(t.app, {c.status, c.body, 7});
    // The snapshot is kept whole because 403 and 423 clear the view while 429 and 500 keep it; the
    // later check compares against whichever it was.
    const TimerSnapshot problem = t.timer->state.copy().snapshot;
    ASSERT_TRUE(problem.problem);
    apply_timer_reply(t.app, {200, {{"timer", later_view}}, 6});
    s = t.timer->state.copy();
    EXPECT_EQ(s.snapshot.view, problem.view);
    EXPECT_EQ(s.snapshot.problem, problem.problem);
  }
}

// Deleting settings.json after the first save lets the later checks detect any new write by the
// file coming back.
TEST(ApplyTimerReply, LookIsSavedAndPublishedOnlyWhenItChanged) {
  TempFolder folder;
  TestApp t(ready_init(folder.path()));
  json v = kView;
  v["look"] = {{"theme", "dark"}};
  apply_timer_reply(t.app, {200, {{"timer", v}}});
  EXPECT_EQ(t.timer->state.copy().snapshot.look, v["look"]);
  ASSERT_TRUE(std::filesystem::remove(folder.path() / "settings.json"));

  // The same look: no file is written, the snapshot's look stays as it was.
  t.timer->state.with([](PublishedState& s) { s.snapshot.look = "marker"; });
  apply_timer_reply(t.app, {200, {{"timer", v}}});
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.json"));
  EXPECT_EQ(t.timer->state.copy().snapshot.look, "marker");

  // A look that is not an object changes neither.
  v["look"] = "light";
  apply_timer_reply(t.app, {200, {{"timer", v}}});
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.json"));

  v["look"] = {{"theme", "light"}};
  apply_timer_reply(t.app, {200, {{"timer", v}}});
  // A new object look is saved, published and returned by reloading settings.
  EXPECT_TRUE(std::filesystem::exists((folder.path() / "settings.json")));
  EXPECT_EQ(t.timer->state.copy().snapshot.look, v["look"]);
  EXPECT_EQ(load_settings(folder.path()).settings.look, v["look"]);
}

// An ended sign-in or missing consent signs the user out and drops the view. Any other error keeps
// the phase and view and adds an offline problem. In each case the returned text is the problem
// text.
TEST(ReportServiceError, EachKindGivesItsStateAndText) {
  struct Case {
    api::ApiError error;
    TimerPhase phase;
    Problem problem;
    bool view_kept;
  } cases[] = {
      {api::ApiError::sign_in_ended(),
       TimerPhase::signed_out,
       {ProblemKind::ended, std::string(kSignInEndedText)},
       false},
      {api::ApiError::needs_consent(),
       TimerPhase::signed_out,
       {ProblemKind::sign_in, std::string(kNeedsConsentText)},
       false},
      {api::ApiError::other("Kelpa can't be reached."),
       TimerPhase::ready,
       {ProblemKind::offline, "Kelpa can't be reached."},
       true},
  };
  for (const auto& c : cases) {
    TestApp t(ready_init());
    EXPECT_EQ(report_service_error(t.app, c.error), c.problem.text);
    const auto s = t.timer->state.copy().snapshot;
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_EQ(s.view, c.view_kept ? kOlderView : json(nullptr));
  }
}

// True means the id was new. After "a", "A" and 48 numbers the list holds 50; "newest" pushes out
// "a", the oldest, so "a" is new again and pushes out "A". The list is then 0 to 47, newest, a;
// "later" makes 51, and with "0", "1" and "later" in the view, the oldest other id, "2", goes.
TEST(RememberReminderId, ComparesBytesAndKeepsTheNewestFifty) {
  Settings s;
  EXPECT_TRUE(remember_reminder_id(s, "a"));
  EXPECT_FALSE(remember_reminder_id(s, "a"));
  // Comparison is by bytes, so "A" is a different id from "a".
  EXPECT_TRUE(remember_reminder_id(s, "A"));
  for (int i = 0; i < 48; ++i) EXPECT_TRUE(remember_reminder_id(s, std::to_string(i)));
  EXPECT_EQ(s.shown_reminders.size(), 50u);
  EXPECT_TRUE(remember_reminder_id(s, "newest"));
  EXPECT_EQ(s.shown_reminders.size(), 50u);
  EXPECT_EQ(s.shown_reminders.front(), "A");
  EXPECT_TRUE(remember_reminder_id(s, "a"));
  // Ids still in the view are not dropped for the limit; the oldest of the others go.
  EXPECT_TRUE(remember_reminder_id(s, "later", {"0", "1", "later"}));
  EXPECT_EQ(s.shown_reminders.size(), 50u);
  EXPECT_EQ(s.shown_reminders[0], "0");
  EXPECT_EQ(s.shown_reminders[1], "1");
  EXPECT_EQ(s.shown_reminders[2], "3");
}

}  // namespace
}  // namespace kelpa::app
