/*
 * Checks the tray's text helpers: elapsed-time formats and the label rule for what the timer is
 * on. It also checks tray_look_for_view, which builds the tooltip, title, hunter art and the
 * running, paused and over-budget flags. Those come from a typed view, its arrival time and the
 * current time.
 */
#include "app/tray_look.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "util/time.hpp"

namespace kelpa::app {
namespace {

// Times truncate to whole seconds, and negative or NaN values give zero; 3'909'000 ms is 3909 s,
// or 1:05:09, and the short form drops the seconds. Infinity gives the largest signed 64-bit count
// of seconds, 9223372036854775807 s, which is 2562047788015215 h 30 min 7 s.
TEST(ElapsedText, LongAndShortForms) {
  struct Case {
    double ms;
    const char* long_text;
    const char* short_text;
  } cases[] = {
      {0, "0:00:00", "0:00"},
      {999, "0:00:00", "0:00"},
      {3'909'000, "1:05:09", "1:05"},
      {90'000'000, "25:00:00", "25:00"},
      {-5'000, "0:00:00", "0:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00:00", "0:00"},
      {std::numeric_limits<double>::infinity(), "2562047788015215:30:07", "2562047788015215:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_elapsed_long(c.ms), c.long_text) << c.ms;
    EXPECT_EQ(format_elapsed_short(c.ms), c.short_text) << c.ms;
  }
}

// The first rule that applies wins: an activity, joined to the project with a middle dot, then
// personal, project, ticket, to-do, and finally "your timer".
TEST(TimerLabel, FirstRuleThatApplies) {
  const Named design{"a1", "Design"}, atlas{"p1", "Atlas"}, ticket{"t1", "Checkout"},
      todo{"d1", "Call Ann"};
  struct Case {
    const char* name;
    std::optional<Named> activity;
    bool personal;
    std::optional<Named> project, ticket, todo;
    const char* label;
  } cases[] = {
      {"activity with project", design, true, atlas, ticket, todo, "Design \u00B7 Atlas"},
      {"activity alone", design, false, std::nullopt, ticket, std::nullopt, "Design"},
      {"personal", std::nullopt, true, atlas, ticket, todo, "Personal time"},
      {"project", std::nullopt, false, atlas, ticket, todo, "Atlas"},
      {"ticket", std::nullopt, false, std::nullopt, ticket, todo, "Checkout"},
      {"to-do", std::nullopt, false, std::nullopt, std::nullopt, todo, "Call Ann"},
      {"nothing named", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
       "your timer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(timer_label(c.activity, c.personal, c.project, c.ticket, c.todo), c.label) << c.name;
}

constexpr const char* kAsOf = "2026-03-02T09:00:00Z";

// today is 7'200'000 ms at rate 0, so it shows 2:00:00 at any time.
TimerView base_view() {
  TimerView v;
  v.as_of = kAsOf;
  v.day_ends = "2026-03-02T23:00:00Z";
  v.today = Clock{7'200'000, 0, std::nullopt};
  return v;
}

Running running_on(Clock clock) {
  Running r;
  r.entry_id = "e1";
  r.clock = clock;
  return r;
}

// Passing this as both arrival and now means no time has passed since asOf.
std::int64_t as_of_ms() { return *util::parse_date_time_ms(kAsOf); }

TEST(TrayLookForView, RunningTimerNamesItsLabelAndClock) {
  TimerView v = base_view();
  v.running = running_on(Clock{3'909'000, 1, std::nullopt});
  v.running->project = Named{"p1", "Atlas"};
  v.running->activity = Named{"a1", "Design"};
  v.hunter = Hunter{"fox-3"};
  // The tooltip uses the short clock and the title the long one.
  const TrayLook look = tray_look_for_view(v, as_of_ms(), as_of_ms());
  EXPECT_EQ(look, (TrayLook{"Kelpa Timer \u00B7 Design \u00B7 Atlas \u00B7 1:05", "1:05:09",
                            "fox-3", true, false, false}));
}

TEST(TrayLookForView, ClocksRunOnTheServiceTime) {
  TimerView v = base_view();
  v.running = running_on(Clock{0, 1, std::nullopt});
  // The service is 5 s ahead: the view arrived 5 s before its asOf on the local clock.
  const std::int64_t received = as_of_ms() - 5'000;
  // The view arrived 61 s ago on the local clock, so a clock starting at 0 with rate 1 shows
  // 0:01:01; the 5 s gap between the two clocks doesn't move it.
  EXPECT_EQ(tray_look_for_view(v, received, received + 61'000).title, "0:01:01");
  // An asOf that does not read counts from the arrival.
  v.as_of = "not a time";
  EXPECT_EQ(tray_look_for_view(v, received, received + 61'000).title, "0:01:01");
  EXPECT_EQ(tray_look_for_view(v, received, received + 1'000).title, "0:00:01");
}

TEST(TrayLookForView, PausedAndIdle) {
  TimerView v = base_view();
  // With nothing running, the tooltip gives today's total and the title today's clock; pausing
  // adds the paused project and sets the paused flag.
  const TrayLook idle = tray_look_for_view(v, as_of_ms(), as_of_ms());
  EXPECT_EQ(idle, (TrayLook{"Kelpa Timer \u00B7 no timer running \u00B7 2:00 today", "2:00:00",
                            std::nullopt, false, false, false}));
  v.paused = Paused{};
  v.paused->project = Named{"p1", "Atlas"};
  const TrayLook paused = tray_look_for_view(v, as_of_ms(), as_of_ms());
  EXPECT_EQ(paused, (TrayLook{"Kelpa Timer \u00B7 paused \u00B7 Atlas \u00B7 2:00 today", "2:00:00",
                              std::nullopt, false, true, false}));
}

// Over budget needs the first project entry with the running project's id to have a month whose
// budget is above zero and whose tracked time reaches it. So 1000 of 1000 is over and 999 is not,
// and a first entry without a month hides a later over-budget one.
TEST(TrayLookForView, OverBudgetOnlyForTheRunningProjectsFirstEntry) {
  struct Case {
    const char* name;
    std::vector<Project> projects;
    bool running_has_project;
    bool over;
  } cases[] = {
      {"exactly at the budget", {{"p1", Month{Clock{1000, 0, {}}, 1000}}}, true, true},
      {"below the budget", {{"p1", Month{Clock{999, 0, {}}, 1000}}}, true, false},
      {"no budget", {{"p1", Month{Clock{5000, 0, {}}, std::nullopt}}}, true, false},
      {"zero budget", {{"p1", Month{Clock{5000, 0, {}}, 0}}}, true, false},
      {"no month", {{"p1", std::nullopt}}, true, false},
      {"other project", {{"p2", Month{Clock{5000, 0, {}}, 1000}}}, true, false},
      {"first match wins",
       {{"p1", std::nullopt}, {"p1", Month{Clock{5000, 0, {}}, 1000}}},
       true,
       false},
      {"no running project", {{"p1", Month{Clock{5000, 0, {}}, 1000}}}, false, false},
  };
  for (const auto& c : cases) {
    TimerView v = base_view();
    v.projects = c.projects;
    v.running = running_on(Clock{0, 1, {}});
    if (c.running_has_project) v.running->project = Named{"p1", "Atlas"};
    const TrayLook look = tray_look_for_view(v, as_of_ms(), as_of_ms());
    EXPECT_EQ(look.over_budget, c.over) << c.name;
    EXPECT_TRUE(look.running) << c.name;
  }
}

}  // namespace
}  // namespace kelpa::app
