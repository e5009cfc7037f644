/*
 * Drives TimerDay directly with explicit millisecond times and no HTTP. It checks start, switch,
 * pause, resume and stop arithmetic, the refusals of start, edits to the day, search and the shape
 * of the view. Every TimerDay starts from the same seed data, so tests name seeded ids such as
 * t-142 or d-1 and rely on their known totals. Times are offsets from t0 in minutes.
 */
#include "support/fake_service/timer_day.hpp"

#include <gtest/gtest.h>

#include "support/fake_service/calendar.hpp"

namespace kelpa::fake_service {
namespace {

using nlohmann::json;

constexpr std::int64_t t0 = 1'765'000'000'000;  // a Saturday morning, UTC

TEST(TimerDay, StartSwitchPauseResumeStop) {
  // timing false starts with nothing running; the origin only shapes ticket URLs.
  TimerDay day("http://127.0.0.1:1", t0, false);
  json view = day.view(t0);
  EXPECT_TRUE(view["running"].is_null());
  EXPECT_TRUE(view["paused"].is_null());
  // The seeded day total is read rather than written out, so later checks add minutes to it.
  const std::int64_t today = view["today"]["ms"];
  EXPECT_EQ(view["today"]["rate"], 0);

  ApiAnswer started = day.start({{"taskId", "t-151"}}, t0);
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body["ok"], true);
  EXPECT_FALSE(started.body.contains("savedMs"));
  EXPECT_EQ(started.body["timer"]["running"]["ticket"]["key"], "WEB-151");
  EXPECT_EQ(started.body["timer"]["running"]["project"]["id"], "p-web");

  view = day.view(t0 + 5 * minute);
  // The five running minutes are added live to today's total, and rate 1 marks that total as
  // growing.
  EXPECT_EQ(view["today"]["ms"], today + 5 * minute);
  EXPECT_EQ(view["today"]["rate"], 1);
  EXPECT_EQ(view["running"]["clock"]["ms"], 5 * minute);

  ApiAnswer switched = day.start({{"todoId", "d-1"}}, t0 + 5 * minute);
  // Switching closes the ticket entry, saving its 5 minutes, and starts the to-do in the same
  // call.
  EXPECT_EQ(switched.body["savedMs"], 5 * minute);
  EXPECT_EQ(switched.body["timer"]["running"]["todo"]["id"], "d-1");
  EXPECT_EQ(switched.body["timer"]["running"]["activity"]["name"], "Communication");

  // Pausing ends the to-do after 30 seconds and remembers it so resume can restart it.
  ApiAnswer paused = day.stop({{"reason", "paused"}}, t0 + 5 * minute + 30'000);
  EXPECT_EQ(paused.body["savedMs"], 0);  // under a minute is not kept
  EXPECT_TRUE(paused.body["timer"]["running"].is_null());
  EXPECT_EQ(paused.body["timer"]["paused"]["todo"]["id"], "d-1");
  EXPECT_TRUE(paused.body["timer"]["paused"]["pausedAt"].is_string());
  // The day total holds only the saved 5 minutes.
  EXPECT_EQ(paused.body["timer"]["today"]["ms"], today + 5 * minute);

  // Resume restarts the paused to-do and clears paused.
  ApiAnswer resumed = day.start({{"resume", true}}, t0 + 6 * minute);
  EXPECT_EQ(resumed.body["timer"]["running"]["todo"]["id"], "d-1");
  EXPECT_TRUE(resumed.body["timer"]["paused"].is_null());

  ApiAnswer stopped = day.stop(json::object(), t0 + 10 * minute);
  // Resumed at 6 minutes and stopped at 10, so 4 minutes are saved.
  EXPECT_EQ(stopped.body["savedMs"], 4 * minute);
  // A stop with nothing running still answers 200 but saves nothing.
  ApiAnswer again = day.stop(json::object(), t0 + 11 * minute);
  EXPECT_EQ(again.status, 200);
  EXPECT_FALSE(again.body.contains("savedMs"));

  // The last stop gave no pause reason, so there is nothing to resume.
  ApiAnswer nothing = day.start({{"resume", true}}, t0 + 12 * minute);
  EXPECT_EQ(nothing.status, 409);
  EXPECT_EQ(nothing.body["reason"], "nothing_paused");
}

TEST(TimerDay, StartRefusals) {
  struct Case {
    json body;
    int status;
    json expected;  // members the answer must hold
  };
  // Each case gets a fresh day. t-12 belongs to the seeded project that refuses starts. a-review
  // needs a project, and a null projectId counts as absent. a-admin takes no project. d-3 has
  // neither an activity nor personal set. Unknown ids give 404 and an empty body gives 400.
  const Case cases[] = {
      {{{"taskId", "t-12"}},
       409,
       {{"reason", "paused"},
        {"projectName", "Legacy support"},
        {"leadName", "Ana Ruiz"},
        {"held", false}}},
      {{{"activityId", "a-review"}, {"projectId", nullptr}},
       409,
       {{"reason", "needs_project"}, {"activityName", "Code review"}}},
      {{{"activityId", "a-admin"}, {"projectId", "p-web"}},
       409,
       {{"reason", "no_project"}, {"activityName", "Admin"}}},
      {{{"todoId", "d-3"}}, 409, {{"reason", "no_choice"}}},
      {{{"taskId", "nope"}}, 404, json::object()},
      {json::object(), 400, json::object()},
      {{{"activityId", "a-review"}, {"projectId", "p-app"}}, 200, {{"ok", true}}},
      {{{"meetingId", "m-2"}}, 200, {{"ok", true}}},
      {{{"personal", true}}, 200, {{"ok", true}}},
  };
  for (const Case& c : cases) {
    TimerDay day("http://127.0.0.1:1", t0, false);
    const ApiAnswer answer = day.start(c.body, t0);
    EXPECT_EQ(answer.status, c.status) << c.body;
    for (const auto& [key, value] : c.expected.items())
      EXPECT_EQ(answer.body[key], value) << c.body << " " << key;
  }
}

TEST(TimerDay, StopRetryCountsFromWhenTheUserPressedStop) {
  TimerDay day("http://127.0.0.1:1", t0, false);
  const std::string entry =
      day.start({{"taskId", "t-142"}}, t0).body["timer"]["running"]["entryId"];
  // A stop naming another entry closes nothing, so the answer has no savedMs.
  EXPECT_FALSE(
      day.stop({{"entry", "entry-other"}, {"ago", 0}}, t0 + 10 * minute).body.contains("savedMs"));
  // Stopped 2 minutes before the 10-minute mark: 10 - 2 = 8 minutes saved.
  const ApiAnswer retried = day.stop({{"entry", entry}, {"ago", 2 * minute}}, t0 + 10 * minute);
  EXPECT_EQ(retried.body["savedMs"], 8 * minute);
  EXPECT_TRUE(retried.body["timer"]["running"].is_null());
}

TEST(TimerDay, DayChanges) {
  TimerDay day("http://127.0.0.1:1", t0, false);
  struct Case {
    const char* name;
    ApiAnswer answer;
    int status;
    json error;
  };
  // The calls run while the table is built, top to bottom, on the one day, so later rows see
  // earlier edits.
  const Case cases[] = {
      {"done", day.change_todo({{"done", true}, {"id", "d-1"}}), 200, nullptr},
      {"unknown to-do", day.change_todo({{"done", true}, {"id", "nope"}}), 404,
       "That to-do is gone."},
      {"place personal", day.change_todo({{"id", "d-3"}, {"timeFor", {{"kind", "personal"}}}}), 200,
       nullptr},
      {"place unknown activity",
       day.change_todo(
           {{"id", "d-3"},
            {"timeFor", {{"kind", "activity"}, {"activityId", "a-x"}, {"projectId", nullptr}}}}),
       422, "Pick an activity first, or make it personal."},
      {"add", day.add_todo({{"title", "Call the printer"}}), 201, nullptr},
      {"add blank", day.add_todo({{"title", "  "}}), 422, "A to-do needs a title."},
      {"note", day.save_note({{"body", "Fixed the hero copy"}}), 201, nullptr},
      {"move", day.move_ticket({{"status", "Review"}, {"taskId", "t-142"}}), 200, nullptr},
      {"move to done", day.move_ticket({{"status", "Done"}, {"taskId", "t-142"}}), 422,
       "needs_evidence"},
      {"move to nowhere", day.move_ticket({{"status", "Nowhere"}, {"taskId", "t-142"}}), 422,
       "That status doesn't exist."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.name;
    if (!c.error.is_null()) {
      EXPECT_EQ(c.answer.body["error"], c.error) << c.name;
    }
  }
  // cases[6] is the note; its answer carries a generated id.
  EXPECT_TRUE(cases[6].answer.body["id"].is_string());
  EXPECT_EQ(day.notes(), std::vector<std::string>{"Fixed the hero copy"});

  const json view = day.view(t0);
  // Returns the plan item with that id, or a null json when none matches.
  const auto item = [&](const std::string& id) {
    for (const auto& entry : view["plan"]) {
      if (entry["id"] == id) return entry;
    }
    return json();
  };
  EXPECT_EQ(item("d-1")["done"], true);
  EXPECT_EQ(item("d-3")["personal"], true);
  // cases[4] is the added to-do, found by the id its answer returned.
  EXPECT_EQ(item(cases[4].answer.body["id"])["title"], "Call the printer");
  EXPECT_EQ(item("t-142")["status"]["name"], "Review");
}

TEST(TimerDay, SearchReadsWordsKeysAndLinks) {
  TimerDay day("http://127.0.0.1:1", t0, false);
  // Spaces around the query are trimmed and case is ignored, so the words match one ticket by
  // name.
  const json words = day.search("  hero ").body;
  EXPECT_EQ(words["read"], "words");
  ASSERT_EQ(words["tickets"].size(), 1u);
  EXPECT_EQ(words["tickets"][0]["key"], "WEB-142");

  // Letters, a dash and digits read as a key, which gives one exact ticket.
  const json key = day.search("app-88").body;
  EXPECT_EQ(key["read"], "key");
  EXPECT_EQ(key["exact"]["name"], "Offline sync crash");

  // A link containing /tickets/ is read by its last path part, the ticket key.
  const json link = day.search("http://127.0.0.1:1/tickets/WEB-151").body;
  EXPECT_EQ(link["read"], "kelpa");
  EXPECT_EQ(link["exact"]["id"], "t-151");

  EXPECT_TRUE(day.search("APP-999").body["exact"].is_null());
  // Non-ASCII bytes fail the key test, so the text falls back to a word search.
  EXPECT_EQ(day.search("\xC3\xBC-1").body["read"], "words");
}

TEST(TimerDay, ViewHoldsWhatTheNativeSideReads) {
  // timing true starts t-142 25 minutes before t0, so at t0 + 16 minutes its clock shows 25 + 16 =
  // 41 minutes.
  TimerDay day("http://127.0.0.1:1", t0, true);
  day.set_periodic_reminders(true);
  day.add_reminder({"r-1", "Stand-up", "In five minutes"});
  const json view = day.view(t0 + 16 * minute);
  EXPECT_EQ(view["asOf"], rfc3339(t0 + 16 * minute));
  EXPECT_TRUE(view["dayEnds"].is_string());
  EXPECT_TRUE(view["today"]["ms"].is_number());
  EXPECT_EQ(view["running"]["ticket"]["id"], "t-142");
  EXPECT_EQ(view["running"]["clock"]["ms"], 41 * minute);
  EXPECT_TRUE(view["running"]["entryId"].is_string());
  for (const auto& project : view["projects"]) {
    EXPECT_TRUE(project["id"].is_string());
    EXPECT_TRUE(project["month"]["tracked"]["rate"].is_number());
  }
  // The added reminder comes first. Sixteen minutes after creation the 15-minute slot is 1, which
  // adds demo-reminder-1.
  ASSERT_EQ(view["reminders"].size(), 2u);
  EXPECT_EQ(view["reminders"][0]["id"], "r-1");
  EXPECT_EQ(view["reminders"][1]["id"], "demo-reminder-1");
  EXPECT_EQ(view["weekGuidance"]["workdays"].size(), 5u);
}

TEST(TimerDay, Rfc3339) {
  // A negative time must come out as the last millisecond of the previous second, not rounded
  // toward zero.
  EXPECT_EQ(rfc3339(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(rfc3339(951'782'400'123), "2000-02-29T00:00:00.123Z");
  EXPECT_EQ(rfc3339(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace kelpa::fake_service
