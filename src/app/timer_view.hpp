#pragma once
// The typed subset of the service's timer view that the native side reads.
// Date-times stay RFC 3339 text here; they become instants only where used.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelpa::app {

// A running duration: "ms" holds at the view's "asOf", growing by "rate" per millisecond.
struct Clock {
  double ms = 0;
  double rate = 0;
  std::optional<std::string> resets_at;
  bool operator==(const Clock&) const = default;
};

struct Named {
  std::string id;
  std::string name;
  bool operator==(const Named&) const = default;
};

struct Running {
  std::string entry_id;
  std::optional<Named> project;
  std::optional<Named> ticket;
  std::optional<Named> todo;
  std::optional<Named> activity;
  bool personal = false;
  Clock clock;
  bool operator==(const Running&) const = default;
};

struct Paused {
  std::optional<Named> project;
  std::optional<Named> ticket;
  std::optional<Named> todo;
  std::optional<Named> activity;
  bool personal = false;
  bool operator==(const Paused&) const = default;
};

struct Hunter {
  std::string art;
  bool operator==(const Hunter&) const = default;
};

struct Month {
  Clock tracked;
  std::optional<double> budget_ms;
  bool operator==(const Month&) const = default;
};

struct Project {
  std::string id;
  std::optional<Month> month;
  bool operator==(const Project&) const = default;
};

struct Reminder {
  std::string id;
  std::string title;
  std::string body;
  bool operator==(const Reminder&) const = default;
};

struct TimerView {
  std::string as_of;
  std::optional<Running> running;
  std::optional<Paused> paused;
  Clock today;
  std::string day_ends;
  std::optional<Hunter> hunter;
  std::vector<Project> projects;
  std::vector<Reminder> reminders;
  bool operator==(const TimerView&) const = default;
};

// Why a reading failed; nothing shows or logs it.
using ReadFailure = std::string;

// Each reader takes a record from a JSON object (by exact key) or array (by position).
// The reading is all or nothing: any fault anywhere fails the whole record.
std::expected<TimerView, ReadFailure> read_timer_view(const nlohmann::ordered_json& value);
std::expected<Running, ReadFailure> read_running(const nlohmann::ordered_json& value);
std::expected<Paused, ReadFailure> read_paused(const nlohmann::ordered_json& value);
std::expected<Named, ReadFailure> read_named(const nlohmann::ordered_json& value);
std::expected<Hunter, ReadFailure> read_hunter(const nlohmann::ordered_json& value);
std::expected<Project, ReadFailure> read_project(const nlohmann::ordered_json& value);
std::expected<Month, ReadFailure> read_month(const nlohmann::ordered_json& value);
std::expected<Reminder, ReadFailure> read_reminder(const nlohmann::ordered_json& value);
std::expected<Clock, ReadFailure> read_clock(const nlohmann::ordered_json& value);

}  // namespace kelpa::app
