/*
 * Builds one busy day's view as a fresh nlohmann::json object on each call, with fixed counts and
 * texts and no randomness, so every call yields an equal value. realistic_view sets each top-level
 * key in turn and uses clock_value for every clock in it. Because the array keys start unset, the
 * first push_back makes each of them an array.
 */
#pragma once

// A busy day's timer view, shared by the benchmarks that read or apply one.

#include <nlohmann/json.hpp>
#include <string>

namespace kelpa::bench {

// A clock as the view carries it. Rate 1 marks the running and today clocks, and rate 0 marks the
// stopped totals of projects and tickets; resetsAt is always null here.
inline nlohmann::json clock_value(double ms, double rate) {
  return {{"ms", ms}, {"rate", rate}, {"resetsAt", nullptr}};
}

// A busy day: a running timer, three dozen projects with budgets, forty tickets and to-dos
// that only the front end reads, and thirty reminders.
inline nlohmann::json realistic_view() {
  nlohmann::json v;
  v["asOf"] = "2026-03-02T09:15:42.123Z";
  v["dayEnds"] = "2026-03-02T23:00:00+01:00";
  v["today"] = clock_value(3'600'000, 1);
  v["running"] = {{"entryId", "entry-4711"},
                  {"project", {{"id", "project-3"}, {"name", "Atlas redesign"}}},
                  {"ticket", {{"id", "ticket-12"}, {"name", "Checkout flow"}}},
                  {"personal", false},
                  {"clock", clock_value(1'234'567, 1)}};
  v["hunter"] = {{"art", "fox-3"}, {"level", 7}, {"title", "Pathfinder"}};
  v["look"] = {{"theme", "dark"}, {"accent", "#7c5cff"}, {"shade", "deep"}};
  // Project i has tracked i × 100,000 ms, so project 5 has 500,000 ms. Its budget of 36,000,000 +
  // i ms makes every budget distinct.
  for (int i = 0; i < 36; ++i)
    v["projects"].push_back(
        {{"id", "project-" + std::to_string(i)},
         {"name", "Project number " + std::to_string(i)},
         {"color", "#33aa77"},
         {"month", {{"tracked", clock_value(i * 100'000.0, 0)}, {"budgetMs", 36'000'000 + i}}}});
  // The projectId is taken as i % 36, so tickets 36 to 39 point back at projects 0 to 3.
  for (int i = 0; i < 40; ++i)
    v["tickets"].push_back({{"id", "ticket-" + std::to_string(i)},
                            {"name", "Ticket with a longer descriptive name " + std::to_string(i)},
                            {"status", "in progress"},
                            {"projectId", "project-" + std::to_string(i % 36)},
                            {"tracked", clock_value(i * 60'000.0, 0)}});
  // Every third to-do is done (i % 3 == 0): 14 of the 40, from 0, 3, … up to 39.
  for (int i = 0; i < 40; ++i)
    v["todos"].push_back({{"id", "todo-" + std::to_string(i)},
                          {"title", "Do the thing " + std::to_string(i)},
                          {"done", i % 3 == 0}});
  for (int i = 0; i < 30; ++i)
    v["reminders"].push_back(
        {{"id", "reminder-" + std::to_string(i)},
         {"title", "Stand-up in five minutes"},
         {"body", "Room 4 · bring the numbers for week " + std::to_string(i)}});
  return v;
}

}  // namespace kelpa::bench
