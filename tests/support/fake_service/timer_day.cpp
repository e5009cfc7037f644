/*
 * Keeps one user's tracked day in memory for the fake timer service. It holds seeded projects,
 * tickets, to-dos, activities and meetings, at most one running and one paused entry, and the
 * totals they feed. start, stop and the edit methods each return an ApiAnswer with a status and a
 * JSON body; start and stop also embed a fresh view. view renders everything as one JSON document
 * whose live clocks add the running entry's elapsed time without saving it. Methods that take a
 * time call roll_over first, so daily and weekly totals reset when the clock enters a new day, and
 * time is saved only when close_running ends an entry.
 */
#include "support/fake_service/timer_day.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "support/fake_service/calendar.hpp"

namespace kelpa::fake_service {

namespace {

using nlohmann::json;

// rate 1 marks a value that grows in real time from asOf; resetsAt is always null here.
json clock(std::int64_t ms, bool runs) {
  return json{{"ms", ms}, {"rate", runs ? 1 : 0}, {"resetsAt", nullptr}};
}

// Casts to unsigned char first because std::tolower is undefined for negative char values; only
// ASCII letters change.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns an empty string for all-whitespace text; for example '  hero ' becomes 'hero'.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// "web-142": letters, a dash, digits.
bool is_ticket_key(std::string_view text) {
  // Only the first dash splits, so 'a-1-2' fails because '1-2' contains a dash. Letters must be
  // lower case, so callers lower the text first.
  const auto dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return false;
  const auto letters = text.substr(0, dash);
  const auto digits = text.substr(dash + 1);
  return std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ApiAnswer bad_request(std::string why) { return {400, json{{"error", std::move(why)}}}; }

// Null for a non-object body or a missing or non-string member, so a JSON null reads like an
// absent key. The pointer points into body and is valid only while body lives.
const std::string* string_member(const json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Copies the member, so the result outlives body.
std::optional<std::string> optional_string(const json& body, const char* key) {
  const std::string* value = string_member(body, key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// True only for a boolean true; a string "true" or the number 1 counts as false.
bool flag(const json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

TimerDay::TimerDay(std::string origin, std::int64_t now_ms, bool timing)
    : origin_(std::move(origin)), created_ms_(now_ms), day_index_(floor_div(now_ms, day)) {
  // The order of statuses_ matters: tickets store their status as an index into it.
  statuses_ = {{"To do", "#8a8f98", "todo"},
               {"In progress", "#e8a33d", "active"},
               {"Review", "#5b8def", "review"},
               {"Done", "#3fb27f", "done"}};
  // Tests rely on this seed data by id and by total, so changing it changes their expected
  // numbers.
  projects_ = {
      {"p-web", "Website relaunch", "Mira Holt", false, false, 14 * hour, 6 * hour, 40 * hour,
       16 * hour},
      {"p-app", "Mobile app", "Jonas Berg", false, false, 29 * hour, 5 * hour, 32 * hour,
       12 * hour},
      {"p-ops", "Internal", std::nullopt, false, false, 3 * hour, 1 * hour, std::nullopt,
       std::nullopt},
      {"p-legacy", "Legacy support", "Ana Ruiz", true, false, 20 * hour, 0, 20 * hour,
       std::nullopt},
  };
  tickets_ = {
      {"t-142", "WEB-142", "Hero section copy", "p-web", "Sprint 12", 1, 70 * minute, 0, true},
      {"t-151", "WEB-151", "Contact form validation", "p-web", "Sprint 12", 0, 0, 0, true},
      {"t-88", "APP-88", "Offline sync crash", "p-app", "Bugs", 1, 150 * minute, 1, false},
      {"t-91", "APP-91", "Push notification opt-in", "p-app", "Sprint 12", 2, 45 * minute, 0,
       false},
      {"t-12", "LEG-12", "Invoice export", "p-legacy", "Backlog", 0, 20 * minute, 2, false},
  };
  activities_ = {{"a-comms", "Communication", "optional"},
                 {"a-review", "Code review", "needed"},
                 {"a-admin", "Admin", "none"}};
  todos_ = {
      {"d-1", "Reply to the design feedback", false, false, "a-comms", "p-web", 10 * minute},
      {"d-2", "Book train tickets", false, true, std::nullopt, std::nullopt, 0},
      {"d-3", "Update the release notes", false, false, std::nullopt, std::nullopt, 0},
      {"d-4", "Water the office plants", true, false, "a-admin", std::nullopt, 5 * minute},
  };
  recent_ = {{"a-comms", "p-web", 25 * minute}, {"a-review", "p-app", 40 * minute}};
  // Meeting times are relative to now_ms: the stand-up ended hours earlier, and planning starts 45
  // minutes later.
  meetings_ = {
      {"m-1", "Team stand-up", now_ms - 3 * hour, now_ms - 3 * hour + 15 * minute, true,
       15 * minute},
      {"m-2", "Sprint planning", now_ms + 45 * minute, now_ms + 75 * minute, false, 0},
  };
  today_ms_ = 2 * hour + 5 * minute;
  week_ms_ = 11 * hour + 20 * minute;
  personal_ms_ = 12 * minute;
  // With timing, the day opens with t-142 already running for 25 minutes. Its id takes a number
  // from next_id_, the counter also used for to-do and note ids.
  if (timing)
    running_ = Running{"entry-" + std::to_string(next_id_++),
                       {"t-142", {}, {}, "p-web", {}, false},
                       now_ms - 25 * minute};
}

void TimerDay::roll_over(std::int64_t now_ms) {
  const std::int64_t today = floor_div(now_ms, day);
  // Any change of day index resets the day; calls within the same day do nothing here.
  if (today == day_index_) return;
  // Adding 3 makes the week number change between Sunday and Monday, since day 0 of the epoch is a
  // Thursday. Day 3, a Sunday, gives (3 + 3) / 7 = 0, and day 4, a Monday, gives (4 + 3) / 7 = 1.
  const bool new_week = floor_div(today + 3, 7) != floor_div(day_index_ + 3, 7);
  // last_day counts days back from day_index_, so it grows by the days passed to keep naming the
  // same calendar day.
  for (auto& ticket : tickets_) ticket.last_day += static_cast<int>(today - day_index_);
  // A running entry is not closed here, so all of its time goes into the new day when it ends.
  for (auto& todo : todos_) todo.today_ms = 0;
  for (auto& recent : recent_) recent.today_ms = 0;
  today_ms_ = personal_ms_ = 0;
  if (new_week) {
    // Week totals reset only when the week changed; month totals are kept.
    week_ms_ = 0;
    for (auto& project : projects_) project.week_ms = 0;
  }
  day_index_ = today;
}

std::int64_t TimerDay::close_running(std::int64_t now_ms) {
  // Returns the saved milliseconds, or 0 when nothing runs.
  if (!running_) return 0;
  // Clamped to 0, so an end before the start saves nothing.
  const std::int64_t elapsed = std::max<std::int64_t>(0, now_ms - running_->started_ms);
  const Entry what = running_->what;
  // running_ is cleared before the minute check, so a short entry is ended and discarded rather
  // than left running.
  running_.reset();
  if (elapsed < minute) return 0;  // under a minute is not kept
  // Personal time with no activity and no to-do counts only toward personal_ms_, not toward the
  // day, the week or any project.
  if (what.personal && !what.activity_id && !what.todo_id) {
    personal_ms_ += elapsed;
    return elapsed;
  }
  today_ms_ += elapsed;
  week_ms_ += elapsed;
  if (what.ticket_id) {
    if (Ticket* ticket = find_ticket(*what.ticket_id)) {
      ticket->total_ms += elapsed;
      // Tracking a ticket makes today its last day.
      ticket->last_day = 0;
    }
  }
  if (what.todo_id) {
    if (Todo* todo = find_todo(*what.todo_id)) todo->today_ms += elapsed;
  }
  if (what.meeting_id) {
    for (auto& meeting : meetings_) {
      if (meeting.id == *what.meeting_id) meeting.total_ms += elapsed;
    }
  }
  // Activity time without a to-do goes into the recent bucket for that activity and project pair,
  // which is created on first use. To-do time is counted on the to-do instead.
  if (what.activity_id && !what.todo_id) {
    auto recent = std::find_if(recent_.begin(), recent_.end(), [&](const Recent& r) {
      return r.activity_id == *what.activity_id && r.project_id == what.project_id;
    });
    if (recent == recent_.end())
      recent = recent_.insert(recent_.end(), Recent{*what.activity_id, what.project_id, 0});
    recent->today_ms += elapsed;
  }
  // Project time feeds the month and week totals; an unknown project id is skipped.
  if (what.project_id) {
    if (Project* project = find_project(*what.project_id)) {
      project->month_ms += elapsed;
      project->week_ms += elapsed;
    }
  }
  return elapsed;
}

std::optional<ApiAnswer> TimerDay::entry_for(const json& body, Entry& entry) const {
  if (const auto id = optional_string(body, "taskId")) {
    const Ticket* ticket = find_ticket(*id);
    if (!ticket) return ApiAnswer{404, json{{"ok", false}, {"error", "That ticket is gone."}}};
    entry = Entry{ticket->id, {}, {}, ticket->project_id, {}, false};
  } else if (const auto activity_id = optional_string(body, "activityId")) {
    const Activity* activity = find_activity(*activity_id);
    if (!activity) return ApiAnswer{404, json{{"ok", false}, {"error", "That activity is gone."}}};
    const auto project_id = optional_string(body, "projectId");
    // needed requires a project, none forbids one, and any other rule takes either. A null
    // projectId counts as absent.
    if (activity->rule == "needed" && !project_id) {
      return ApiAnswer{
          409, json{{"ok", false}, {"reason", "needs_project"}, {"activityName", activity->name}}};
    }
    if (activity->rule == "none" && project_id) {
      return ApiAnswer{
          409, json{{"ok", false}, {"reason", "no_project"}, {"activityName", activity->name}}};
    }
    if (project_id && !find_project(*project_id)) {
      return ApiAnswer{404, json{{"ok", false}, {"error", "That project is gone."}}};
    }
    entry = Entry{{}, {}, activity->id, project_id, {}, false};
  } else if (const auto todo_id = optional_string(body, "todoId")) {
    const Todo* todo = find_todo(*todo_id);
    if (!todo) return ApiAnswer{404, json{{"ok", false}, {"error", "That to-do is gone."}}};
    // A to-do can be started only once it is marked personal or given an activity; seeded d-3 has
    // neither.
    if (!todo->personal && !todo->activity_id)
      return ApiAnswer{409, json{{"ok", false}, {"reason", "no_choice"}}};
    entry = Entry{{}, todo->id, todo->activity_id, todo->project_id, {}, todo->personal};
  } else if (const auto meeting_id = optional_string(body, "meetingId")) {
    const auto meeting = std::find_if(meetings_.begin(), meetings_.end(),
                                      [&](const Meeting& m) { return m.id == *meeting_id; });
    if (meeting == meetings_.end())
      return ApiAnswer{404, json{{"ok", false}, {"error", "That meeting is gone."}}};
    entry = Entry{{}, {}, {}, {}, meeting->id, false};
  } else if (flag(body, "personal")) {
    entry = Entry{{}, {}, {}, {}, {}, true};
  } else if (flag(body, "resume")) {
    // resume takes the paused entry as it is, and that entry still goes through the project check
    // below.
    if (!paused_) return ApiAnswer{409, json{{"ok", false}, {"reason", "nothing_paused"}}};
    entry = paused_->what;
  } else {
    return bad_request("Nothing to start.");
  }
  // A paused or held project refuses any start on it, including a resume; an unknown project id is
  // not refused here.
  if (entry.project_id) {
    const Project* project = find_project(*entry.project_id);
    if (project && (project->paused || project->held)) {
      return ApiAnswer{409, json{{"ok", false},
                                 {"reason", "paused"},
                                 {"projectName", project->name},
                                 {"leadName", project->lead ? json(*project->lead) : json(nullptr)},
                                 {"held", project->held}}};
    }
  }
  return std::nullopt;
}

ApiAnswer TimerDay::start(const json& body, std::int64_t now_ms) {
  // Rolls the day before touching the timer, so totals and the returned view belong to now_ms's
  // day.
  roll_over(now_ms);
  if (!body.is_object()) return bad_request("bad_request");
  Entry entry;
  if (auto refused = entry_for(body, entry)) return *refused;
  json answer{{"ok", true}};
  // Starting the entry that already runs keeps its id and start time and adds no savedMs. A
  // different entry closes the old one, records its saved time and opens a new entry.
  if (!running_ || running_->what != entry) {
    if (running_) answer["savedMs"] = close_running(now_ms);
    running_ = Running{"entry-" + std::to_string(next_id_++), entry, now_ms};
  }
  // Any successful start drops the paused entry, so it cannot be resumed afterwards.
  paused_.reset();
  answer["timer"] = view(now_ms);
  return {200, answer};
}

ApiAnswer TimerDay::stop(const json& body, std::int64_t now_ms) {
  roll_over(now_ms);
  if (!body.is_object()) return bad_request("bad_request");
  json answer{{"ok", true}};
  // A retry names the entry it meant and how long ago the user pressed stop.
  const auto entry = optional_string(body, "entry");
  // at is the moment of the stop, and a non-negative integer ago moves it back. Example: at t0 +
  // 10 minutes with ago 2 minutes the end is t0 + 8 minutes, saving 8 minutes for an entry started
  // at t0.
  std::int64_t at = now_ms;
  if (const auto ago = body.find("ago");
      ago != body.end() && ago->is_number_integer() && ago->get<std::int64_t>() >= 0) {
    at = now_ms - ago->get<std::int64_t>();
  }
  // The running entry is closed only if the body names no entry or names this one; a retry for
  // another entry closes nothing and gets no savedMs.
  if (running_ && (!entry || *entry == running_->entry_id)) {
    const Entry what = running_->what;
    // An end before the start is raised to the start, which then saves 0.
    at = std::max(at, running_->started_ms);
    answer["savedMs"] = close_running(at);
    // A pause remembers what ran and when, for a later resume. A stop without reason "paused"
    // leaves any earlier paused entry in place.
    if (optional_string(body, "reason") == "paused") paused_ = Paused{what, at};
  }
  // The view is taken at now_ms, not at the backdated end.
  answer["timer"] = view(now_ms);
  return {200, answer};
}

ApiAnswer TimerDay::change_todo(const json& body) {
  const auto id = optional_string(body, "id");
  if (!id) return bad_request("bad_request");
  Todo* todo = find_todo(*id);
  if (!todo) return {404, json{{"error", "That to-do is gone."}}};
  // done takes precedence over timeFor when both are present, and it must be a boolean.
  if (const auto done = body.find("done"); done != body.end()) {
    if (!done->is_boolean()) return bad_request("bad_request");
    todo->done = done->get<bool>();
    return {200, json{{"ok", true}}};
  }
  const auto place = body.find("timeFor");
  if (place == body.end()) return bad_request("bad_request");
  // A null timeFor removes every placement from the to-do.
  if (place->is_null()) {
    todo->personal = false;
    todo->activity_id.reset();
    todo->project_id.reset();
  } else if (optional_string(*place, "kind") == "personal") {
    // personal keeps any project id; only the activity is cleared.
    todo->personal = true;
    todo->activity_id.reset();
  } else if (optional_string(*place, "kind") == "activity") {
    const auto activity_id = optional_string(*place, "activityId");
    const auto project_id = optional_string(*place, "projectId");
    // The activity must exist, and a string projectId must name a known project.
    if (!activity_id || !find_activity(*activity_id) ||
        (project_id && !find_project(*project_id))) {
      return {422, json{{"error", "Pick an activity first, or make it personal."}}};
    }
    todo->personal = false;
    todo->activity_id = activity_id;
    todo->project_id = project_id;
  } else {
    return bad_request("bad_request");
  }
  return {200, json{{"ok", true}}};
}

ApiAnswer TimerDay::add_todo(const json& body) {
  const auto title = optional_string(body, "title");
  if (!title) return bad_request("bad_request");
  // The blank check trims, but the title is stored as sent.
  if (trim(*title).empty()) return {422, json{{"error", "A to-do needs a title."}}};
  // Ids come from the shared counter, so they are unique among the ids this day generates.
  const std::string id = "todo-" + std::to_string(next_id_++);
  todos_.push_back(Todo{id, *title, false, false, std::nullopt, std::nullopt, 0});
  return {201, json{{"ok", true}, {"id", id}}};
}

ApiAnswer TimerDay::save_note(const json& body) {
  const auto text = optional_string(body, "body");
  if (!text) return bad_request("bad_request");
  if (trim(*text).empty()) return {422, json{{"error", "A note needs some text."}}};
  // Notes are kept in order; the generated id is returned but not stored with the note.
  notes_.push_back(*text);
  return {201, json{{"ok", true}, {"id", "note-" + std::to_string(next_id_++)}}};
}

ApiAnswer TimerDay::move_ticket(const json& body) {
  const auto id = optional_string(body, "taskId");
  const auto status = optional_string(body, "status");
  if (!id || !status) return bad_request("bad_request");
  Ticket* ticket = find_ticket(*id);
  if (!ticket) return {404, json{{"error", "That ticket is gone."}}};
  const auto found = std::find_if(statuses_.begin(), statuses_.end(),
                                  [&](const Status& s) { return s.name == *status; });
  // Status names match exactly, including case.
  if (found == statuses_.end()) return {422, json{{"error", "That status doesn't exist."}}};
  // Closing a ticket asks for evidence, which only the web app collects.
  if (found->role == "done") return {422, json{{"error", "needs_evidence"}}};
  // The status is stored as its index in statuses_.
  ticket->status = static_cast<std::size_t>(found - statuses_.begin());
  return {200, json{{"ok", true}}};
}

ApiAnswer TimerDay::search(std::string_view raw_query) {
  // Example: '  APP-88 ' becomes 'app-88', which then reads as a key.
  const std::string query = lower(trim(raw_query));
  json answer{{"read", "words"}, {"exact", nullptr}, {"tickets", json::array()}};
  // An empty or whitespace-only query answers words with no tickets.
  if (query.empty()) return {200, answer};
  std::string key;
  // A link is any http or https text containing /tickets/, and its host is not compared with
  // origin_. The key is what follows the last '/', so a trailing slash leaves it empty and the
  // whole link is then searched as words.
  if ((query.starts_with("http://") || query.starts_with("https://")) &&
      query.find("/tickets/") != std::string::npos) {
    answer["read"] = "kelpa";
    key = query.substr(query.rfind('/') + 1);
  } else if (is_ticket_key(query)) {
    answer["read"] = "key";
    key = query;
  }
  // With a key, only an exact match counts and tickets stays empty; a key with no match leaves
  // exact null. Without a key, every ticket whose lower-cased name or key contains the query is
  // listed.
  for (const auto& ticket : tickets_) {
    if (!key.empty()) {
      if (lower(ticket.key) == key) answer["exact"] = ticket_json(ticket);
    } else if (lower(ticket.name).find(query) != std::string::npos ||
               lower(ticket.key).find(query) != std::string::npos) {
      answer["tickets"].push_back(ticket_json(ticket));
    }
  }
  return {200, answer};
}

void TimerDay::add_reminder(Reminder reminder) { reminders_.push_back(std::move(reminder)); }

json TimerDay::ticket_json(const Ticket& ticket) const {
  // statuses_.at throws for an index outside the table; a ticket with an unknown project shows
  // project as null.
  const Project* project = find_project(ticket.project_id);
  const Status& status = statuses_.at(ticket.status);
  // lastDay is day_index_ minus last_day, the day the ticket was last tracked.
  return json{{"id", ticket.id},
              {"name", ticket.name},
              {"key", ticket.key},
              {"url", origin_ + "/tickets/" + ticket.key},
              {"status", {{"name", status.name}, {"color", status.color}, {"role", status.role}}},
              {"project", project ? json{{"name", project->name}} : json(nullptr)},
              {"list", ticket.list},
              {"paused", project && project->paused},
              {"held", project && project->held},
              {"totalMs", ticket.total_ms},
              {"lastDay", day_text(day_index_ - ticket.last_day)}};
}

// Picks the total for the running item's clock in this order: ticket total, meeting total, the
// to-do's time today, personal time, then the recent bucket for the activity and project pair.
// Returns 0 when none applies.
std::int64_t TimerDay::item_total(const Entry& entry) const {
  if (entry.ticket_id) {
    const Ticket* ticket = find_ticket(*entry.ticket_id);
    return ticket ? ticket->total_ms : 0;
  }
  if (entry.meeting_id) {
    for (const auto& meeting : meetings_) {
      if (meeting.id == *entry.meeting_id) return meeting.total_ms;
    }
  }
  if (entry.todo_id) {
    const Todo* todo = find_todo(*entry.todo_id);
    return todo ? todo->today_ms : 0;
  }
  // Matches close_running, where personal time without an activity is kept in personal_ms_.
  if (entry.personal && !entry.activity_id) return personal_ms_;
  for (const auto& recent : recent_) {
    if (entry.activity_id == recent.activity_id && entry.project_id == recent.project_id)
      return recent.today_ms;
  }
  return 0;
}

json TimerDay::entry_json(const Entry& entry) const {
  json out = json::object();
  // Each part the entry names is added; ids that no longer resolve are left out.
  if (entry.ticket_id) {
    if (const Ticket* ticket = find_ticket(*entry.ticket_id)) {
      json statuses = json::array();
      for (const auto& s : statuses_)
        statuses.push_back({{"name", s.name}, {"color", s.color}, {"role", s.role}});
      const json full = ticket_json(*ticket);
      out["ticket"] = {{"id", ticket->id},   {"key", ticket->key},       {"name", ticket->name},
                       {"url", full["url"]}, {"status", full["status"]}, {"statuses", statuses}};
    }
  }
  if (entry.project_id) {
    if (const Project* project = find_project(*entry.project_id)) {
      out["project"] = {{"id", project->id}, {"name", project->name}};
    }
  }
  if (entry.todo_id) {
    if (const Todo* todo = find_todo(*entry.todo_id))
      out["todo"] = {{"id", todo->id}, {"name", todo->title}};
  }
  if (entry.activity_id) {
    if (const Activity* activity = find_activity(*entry.activity_id)) {
      out["activity"] = {{"id", activity->id}, {"name", activity->name}};
    }
  }
  if (entry.meeting_id) {
    for (const auto& meeting : meetings_) {
      if (meeting.id == *entry.meeting_id)
        out["meeting"] = {{"id", meeting.id}, {"name", meeting.title}};
    }
  }
  // personal is always present, even when false.
  out["personal"] = entry.personal;
  return out;
}

json TimerDay::view(std::int64_t now_ms) {
  roll_over(now_ms);
  // Live elapsed time of the running entry, added to the clocks below but not saved.
  const std::int64_t elapsed =
      running_ ? std::max<std::int64_t>(0, now_ms - running_->started_ms) : 0;
  // Uses the same personal test as close_running, so live time shows on the clock the saved time
  // will later land on.
  const bool personal_runs =
      running_ && running_->what.personal && !running_->what.activity_id && !running_->what.todo_id;
  const bool work_runs = running_ && !personal_runs;
  const std::optional<std::string> running_project =
      running_ ? running_->what.project_id : std::nullopt;

  json view{
      {"asOf", rfc3339(now_ms)},
      {"day", day_text(day_index_)},
      {"dayEnds", rfc3339((day_index_ + 1) * day)},
      {"today", clock(today_ms_ + (work_runs ? elapsed : 0), work_runs)},
      {"week", clock(week_ms_ + (work_runs ? elapsed : 0), work_runs)},
      {"game", false},
      {"hunter", {{"art", "tide-female-hunter"}}},
      {"member", {{"name", "Demo User"}, {"workspace", "Demo Workspace"}}},
      {"links", {{"timesheet", origin_ + "/focus?view=timesheet"}, {"app", origin_ + "/focus"}}},
      {"pauseNotice", "budget"},
      {"personal",
       {{"today", clock(personal_ms_ + (personal_runs ? elapsed : 0), personal_runs)}}}};

  if (running_) {
    json entry = entry_json(running_->what);
    entry["entryId"] = running_->entry_id;
    entry["clock"] = clock(elapsed, true);
    entry["itemClock"] = clock(item_total(running_->what) + elapsed, true);
    view["running"] = entry;
  } else {
    view["running"] = nullptr;
  }
  if (paused_) {
    json entry = entry_json(paused_->what);
    entry["pausedAt"] = rfc3339(paused_->paused_at_ms);
    view["paused"] = entry;
  } else {
    view["paused"] = nullptr;
  }

  json projects = json::array();
  json guided = json::array();
  for (const auto& project : projects_) {
    // Only the running work entry's project shows live time; personal time never reaches a
    // project.
    const bool runs_here = work_runs && running_project == project.id;
    projects.push_back(
        {{"id", project.id},
         {"name", project.name},
         {"lead", project.lead ? json(*project.lead) : json(nullptr)},
         {"paused", project.paused},
         {"held", project.held},
         {"month",
          {{"tracked", clock(project.month_ms + (runs_here ? elapsed : 0), runs_here)},
           {"budgetMs", project.budget_ms ? json(*project.budget_ms) : json(nullptr)}}}});
    // Projects with a guided time also appear in week guidance, tracked against their week total.
    // hours is guided_ms * 4 / hour with integer division, so 16 hours gives 64.
    if (project.guided_ms) {
      guided.push_back({{"id", project.id},
                        {"name", project.name},
                        {"tracked", clock(project.week_ms + (runs_here ? elapsed : 0), runs_here)},
                        {"guidedMs", *project.guided_ms},
                        {"hours", json::array({{{"month", month_text(day_index_)},
                                                {"hours", *project.guided_ms * 4 / hour}}})}});
    }
  }
  view["projects"] = projects;

  // The working week: Monday to Friday, 08:00 to 16:00 UTC.
  const std::int64_t monday = day_index_ - weekday(day_index_);
  json workdays = json::array();
  std::map<std::string, int> in_week;
  for (int i = 0; i < 5; ++i) {
    workdays.push_back({{"start", rfc3339((monday + i) * day + 8 * hour)},
                        {"end", rfc3339((monday + i) * day + 16 * hour)}});
    // Counts how many of the five workdays fall in each month. A week across a month end gives two
    // months, and std::map lists them in key order.
    ++in_week[month_text(monday + i)];
  }
  json months = json::array();
  for (const auto& [month, count] : in_week) {
    // month_text is read back as a four-digit year at offset 0 and a two-digit month at offset 5.
    const int year = std::stoi(month.substr(0, 4));
    const auto number = static_cast<unsigned>(std::stoi(month.substr(5, 2)));
    const std::int64_t first = days_from_civil(year, number, 1);
    const std::int64_t next =
        number == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, number + 1, 1);
    int workdays_in_month = 0;
    // Counts the Monday-to-Friday days of the whole month.
    for (std::int64_t d = first; d < next; ++d) workdays_in_month += weekday(d) < 5;
    months.push_back({{"month", month}, {"inWeek", count}, {"workdays", workdays_in_month}});
  }
  view["weekGuidance"] = {{"projects", guided}, {"workdays", workdays}, {"months", months}};

  json plan = json::array();
  // Planned tickets come first as quests, then every to-do in stored order, so added to-dos come
  // last.
  for (const auto& ticket : tickets_) {
    if (!ticket.planned) continue;
    const json full = ticket_json(ticket);
    plan.push_back({{"kind", "quest"},
                    {"id", ticket.id},
                    {"title", ticket.name},
                    {"key", ticket.key},
                    {"url", full["url"]},
                    {"status", full["status"]},
                    {"project", full["project"]},
                    {"totalMs", ticket.total_ms}});
  }
  for (const auto& todo : todos_) {
    json item{{"kind", "todo"},
              {"id", todo.id},
              {"title", todo.title},
              {"done", todo.done},
              {"personal", todo.personal},
              {"todayMs", todo.today_ms}};
    if (todo.activity_id) {
      if (const Activity* activity = find_activity(*todo.activity_id)) {
        item["activity"] = {{"id", activity->id}, {"name", activity->name}};
      }
    }
    if (todo.project_id) {
      if (const Project* project = find_project(*todo.project_id)) {
        item["project"] = {{"id", project->id}, {"name", project->name}};
      }
    }
    plan.push_back(item);
  }
  view["plan"] = plan;

  json meetings = json::array();
  for (const auto& meeting : meetings_) {
    meetings.push_back({{"id", meeting.id},
                        {"title", meeting.title},
                        {"startsAt", rfc3339(meeting.starts_ms)},
                        {"endsAt", rfc3339(meeting.ends_ms)},
                        {"wrapped", meeting.wrapped},
                        {"totalMs", meeting.total_ms}});
  }
  view["meetings"] = meetings;

  json week_tickets = json::array();
  for (const auto& ticket : tickets_) {
    // Unplanned tickets go here, so each ticket appears in exactly one of plan and weekTickets.
    if (!ticket.planned) week_tickets.push_back(ticket_json(ticket));
  }
  view["weekTickets"] = week_tickets;

  json activities = json::array();
  for (const auto& activity : activities_) {
    activities.push_back({{"id", activity.id}, {"name", activity.name}, {"rule", activity.rule}});
  }
  view["activities"] = activities;

  json recent = json::array();
  for (const auto& item : recent_) {
    const Activity* activity = find_activity(item.activity_id);
    const Project* project = item.project_id ? find_project(*item.project_id) : nullptr;
    // Recent buckets with an unknown activity are skipped; an unknown project shows as null.
    if (!activity) continue;
    recent.push_back(
        {{"activity", {{"id", activity->id}, {"name", activity->name}}},
         {"project", project ? json{{"id", project->id}, {"name", project->name}} : json(nullptr)},
         {"todayMs", item.today_ms}});
  }
  view["recentActivities"] = recent;

  static constexpr std::array<std::array<const char*, 2>, 3> nudges{{
      {"Time for a short break", "You've been at it a while. Stretch, drink some water."},
      {"Sprint planning soon", "Sprint planning starts shortly. Bring your estimates."},
      {"Note what you did", "A line in your notes now saves a search later."},
  }};
  json reminders = json::array();
  for (const auto& reminder : reminders_) {
    reminders.push_back({{"id", reminder.id}, {"title", reminder.title}, {"body", reminder.body}});
  }
  // slot counts whole 15-minute periods since the day was created. From the first full period on,
  // one nudge is added, cycling through the three texts. Example: 16 minutes in gives slot 1,
  // nudges[1] and id demo-reminder-1, and the id changes every 15 minutes. In the first period, or
  // before created_ms_, no nudge is added.
  if (const std::int64_t slot = (now_ms - created_ms_) / (15 * minute);
      periodic_reminders_ && slot >= 1) {
    const auto& nudge = nudges[static_cast<std::size_t>(slot) % nudges.size()];
    reminders.push_back(
        {{"id", "demo-reminder-" + std::to_string(slot)}, {"title", nudge[0]}, {"body", nudge[1]}});
  }
  view["reminders"] = reminders;
  return view;
}

TimerDay::Ticket* TimerDay::find_ticket(std::string_view id) {
  // The non-const lookups reuse the const ones and remove the const again, since this object is
  // not const here.
  return const_cast<Ticket*>(std::as_const(*this).find_ticket(id));
}
TimerDay::Todo* TimerDay::find_todo(std::string_view id) {
  return const_cast<Todo*>(std::as_const(*this).find_todo(id));
}
TimerDay::Project* TimerDay::find_project(std::string_view id) {
  return const_cast<Project*>(std::as_const(*this).find_project(id));
}

const TimerDay::Ticket* TimerDay::find_ticket(std::string_view id) const {
  // Linear search returning the first match, or null when none matches.
  const auto found =
      std::find_if(tickets_.begin(), tickets_.end(), [&](const Ticket& t) { return t.id == id; });
  return found == tickets_.end() ? nullptr : &*found;
}
const TimerDay::Todo* TimerDay::find_todo(std::string_view id) const {
  const auto found =
      std::find_if(todos_.begin(), todos_.end(), [&](const Todo& t) { return t.id == id; });
  return found == todos_.end() ? nullptr : &*found;
}
const TimerDay::Project* TimerDay::find_project(std::string_view id) const {
  const auto found = std::find_if(projects_.begin(), projects_.end(),
                                  [&](const Project& p) { return p.id == id; });
  return found == projects_.end() ? nullptr : &*found;
}
const TimerDay::Activity* TimerDay::find_activity(std::string_view id) const {
  const auto found = std::find_if(activities_.begin(), activities_.end(),
                                  [&](const Activity& a) { return a.id == id; });
  return found == activities_.end() ? nullptr : &*found;
}

}  // namespace kelpa::fake_service
