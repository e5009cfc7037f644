#pragma once
// The fake service's timer API: one user's changing working day.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::fake_service {

// An answer of the timer API; a null body means no body at all.
struct ApiAnswer {
  int status = 200;
  nlohmann::json body;
};

struct Reminder {
  std::string id, title, body;
};

// A small working day of one user: projects, tickets, to-dos, activities, meetings and one timer
// that starts, switches, pauses and stops, shaped as the service's timer view. Every call takes the
// moment it happens at, so the day is the same for the same calls. Not thread-safe: its owner
// locks.
class TimerDay {
 public:
  // `timing` starts the day with a ticket's timer running for 25 minutes, as a newcomer's demo
  // shows it.
  TimerDay(std::string origin, std::int64_t now_ms, bool timing);

  nlohmann::json view(std::int64_t now_ms);
  ApiAnswer start(const nlohmann::json& body, std::int64_t now_ms);  // POST /api/v1/timer
  ApiAnswer stop(const nlohmann::json& body, std::int64_t now_ms);   // DELETE /api/v1/timer
  ApiAnswer change_todo(const nlohmann::json& body);                 // PATCH /api/v1/timer/today
  ApiAnswer add_todo(const nlohmann::json& body);                    // POST /api/v1/timer/today
  ApiAnswer save_note(const nlohmann::json& body);                   // POST /api/v1/timer/notes
  ApiAnswer move_ticket(const nlohmann::json& body);                 // POST /api/v1/timer/move
  ApiAnswer search(std::string_view query);                          // GET /api/v1/timer/search

  void add_reminder(Reminder reminder);
  // Every 15 minutes a new reminder appears in the view, as the service sends them now and then.
  void set_periodic_reminders(bool on) { periodic_reminders_ = on; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Status {
    std::string name, color, role;
  };
  struct Project {
    std::string id, name;
    std::optional<std::string> lead;
    bool paused = false, held = false;
    std::int64_t month_ms = 0, week_ms = 0;
    std::optional<std::int64_t> budget_ms, guided_ms;
  };
  struct Ticket {
    std::string id, key, name, project_id, list;
    std::size_t status = 0;
    std::int64_t total_ms = 0;
    int last_day = 0;  // days before today
    bool planned = false;
  };
  struct Todo {
    std::string id, title;
    bool done = false, personal = false;
    std::optional<std::string> activity_id, project_id;
    std::int64_t today_ms = 0;
  };
  struct Activity {
    std::string id, name, rule;
  };
  struct Meeting {
    std::string id, title;
    std::int64_t starts_ms = 0, ends_ms = 0;
    bool wrapped = false;
    std::int64_t total_ms = 0;
  };
  struct Recent {
    std::string activity_id;
    std::optional<std::string> project_id;
    std::int64_t today_ms = 0;
  };
  struct Entry {
    std::optional<std::string> ticket_id, todo_id, activity_id, project_id, meeting_id;
    bool personal = false;
    bool operator==(const Entry&) const = default;
  };
  struct Running {
    std::string entry_id;
    Entry what;
    std::int64_t started_ms = 0;
  };
  struct Paused {
    Entry what;
    std::int64_t paused_at_ms = 0;
  };

  void roll_over(std::int64_t now_ms);
  // Ends the running entry; the time is kept when it reached a minute. Answers the time kept.
  std::int64_t close_running(std::int64_t now_ms);
  std::optional<ApiAnswer> entry_for(const nlohmann::json& body, Entry& entry) const;
  nlohmann::json entry_json(const Entry& entry) const;
  nlohmann::json ticket_json(const Ticket& ticket) const;
  std::int64_t item_total(const Entry& entry) const;
  Ticket* find_ticket(std::string_view id);
  Todo* find_todo(std::string_view id);
  Project* find_project(std::string_view id);
  const Activity* find_activity(std::string_view id) const;
  const Project* find_project(std::string_view id) const;
  const Ticket* find_ticket(std::string_view id) const;
  const Todo* find_todo(std::string_view id) const;

  std::string origin_;
  std::int64_t created_ms_;
  std::int64_t day_index_;
  std::vector<Status> statuses_;
  std::vector<Project> projects_;
  std::vector<Ticket> tickets_;
  std::vector<Todo> todos_;
  std::vector<Activity> activities_;
  std::vector<Meeting> meetings_;
  std::vector<Recent> recent_;
  std::vector<Reminder> reminders_;
  std::vector<std::string> notes_;
  std::optional<Running> running_;
  std::optional<Paused> paused_;
  std::int64_t today_ms_ = 0, week_ms_ = 0, personal_ms_ = 0;
  int next_id_ = 1;
  bool periodic_reminders_ = false;
};

}  // namespace kelpa::fake_service
