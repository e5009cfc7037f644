/*
 * Reads the service's timer view into the typed records declared alongside. Each reader opens its
 * value with Members, which yields member i by key from an object or by position from an array,
 * then passes every field through a checker (required, optional, or defaulted when absent) and
 * chains the results with take, so the first fault stops the record. Nested records and list
 * elements prefix the failure with their key or index, so a bad clock inside "running" fails the
 * whole view as "running: clock: ms: not a number".
 */
#include "app/timer_view.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace kelpa::app {
namespace {

using json = nlohmann::ordered_json;

// The members of one record, looked up by key (object form) or by position (array form).
// A member that is not there reads as nullptr.
template <std::size_t N>
class Members {
 public:
  // Objects are accepted with any set of members; arrays must hold between least_length and N
  // elements. For Paused (N 5, least 3) an array of 3 leaves "activity" and "personal" absent, and
  // an array of 6 fails as "Paused: array of 6 elements".
  static std::expected<Members, ReadFailure> open(const json& value, std::string_view record,
                                                  const std::array<std::string_view, N>& keys,
                                                  std::size_t least_length) {
    if (value.is_object()) return Members(value, keys);
    if (value.is_array()) {
      if (value.size() < least_length || value.size() > N)
        return std::unexpected(std::string(record) + ": array of " + std::to_string(value.size()) +
                               " elements");
      return Members(value, keys);
    }
    return std::unexpected(std::string(record) + ": neither an object nor an array");
  }

  // A position past the array's end reads as nullptr, the same as a missing key, while a JSON null
  // element comes back as a pointer to null; the checkers decide which of those is a fault. Key i
  // is keys_[i], so the order of keys given to open fixes the array positions.
  const json* operator[](std::size_t i) const {
    if (value_->is_array()) return i < value_->size() ? &(*value_)[i] : nullptr;
    auto it = value_->find(keys_[i]);
    return it == value_->end() ? nullptr : &*it;
  }

  std::string_view key(std::size_t i) const { return keys_[i]; }

 private:
  // Built only by open, after the shape check. It keeps a pointer to the JSON, so the value must
  // outlive it; every reader uses it only within its own call.
  Members(const json& value, const std::array<std::string_view, N>& keys)
      : value_(&value), keys_(keys) {}
  const json* value_;
  std::array<std::string_view, N> keys_;
};

// Failures read "key: what"; nesting adds one "key: " per level.
ReadFailure fault(std::string_view key, std::string_view what) {
  return std::string(key) + ": " + std::string(what);
}

// Absent and explicit null count as one case for the required and optional checkers.
bool missing(const json* v) { return v == nullptr || v->is_null(); }

std::expected<std::string, ReadFailure> required_text(const json* v, std::string_view key) {
  if (missing(v)) return std::unexpected(fault(key, "missing"));
  if (!v->is_string()) return std::unexpected(fault(key, "not a string"));
  return v->get_ref<const std::string&>();
}

// Absent gives "", null fails.
std::expected<std::string, ReadFailure> text_or_empty(const json* v, std::string_view key) {
  // Only a truly absent key gives ""; an explicit null goes on and fails as missing.
  if (v == nullptr) return std::string();
  return required_text(v, key);
}

std::expected<std::optional<std::string>, ReadFailure> optional_text(const json* v,
                                                                     std::string_view key) {
  // Absent or null gives no text; any other non-string value still fails.
  if (missing(v)) return std::nullopt;
  if (!v->is_string()) return std::unexpected(fault(key, "not a string"));
  return v->get_ref<const std::string&>();
}

std::expected<double, ReadFailure> required_number(const json* v, std::string_view key) {
  if (missing(v)) return std::unexpected(fault(key, "missing"));
  if (!v->is_number()) return std::unexpected(fault(key, "not a number"));
  // Integers and floats both read as double, so integers above 2^53 lose precision.
  return v->get<double>();
}

std::expected<std::optional<double>, ReadFailure> optional_number(const json* v,
                                                                  std::string_view key) {
  if (missing(v)) return std::nullopt;
  if (!v->is_number()) return std::unexpected(fault(key, "not a number"));
  return v->get<double>();
}

// Absent gives false, null fails.
std::expected<bool, ReadFailure> flag_or_false(const json* v, std::string_view key) {
  // Absent gives false, but null or any non-boolean fails as "not a boolean".
  if (v == nullptr) return false;
  if (!v->is_boolean()) return std::unexpected(fault(key, "not a boolean"));
  return v->get<bool>();
}

template <class Reader>
auto required_record(const json* v, std::string_view key, Reader read) -> decltype(read(*v)) {
  if (missing(v)) return std::unexpected(fault(key, "missing"));
  auto r = read(*v);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

template <class Reader>
auto optional_record(const json* v, std::string_view key, Reader read)
    -> std::expected<std::optional<typename decltype(read(*v))::value_type>, ReadFailure> {
  // A present but unreadable record fails the parent instead of being dropped as none.
  if (missing(v)) return std::nullopt;
  auto r = read(*v);
  if (!r) return std::unexpected(fault(key, r.error()));
  return std::move(*r);
}

// Absent gives an empty list, null fails.
template <class Reader>
auto list_of(const json* v, std::string_view key, Reader read)
    -> std::expected<std::vector<typename decltype(read(*v))::value_type>, ReadFailure> {
  std::vector<typename decltype(read(*v))::value_type> out;
  // Absent gives an empty list, null fails as not an array, and one bad element fails the whole
  // list with its index, such as "reminders[2]: title: missing".
  if (v == nullptr) return out;
  if (!v->is_array()) return std::unexpected(fault(key, "not an array"));
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    auto r = read((*v)[i]);
    if (!r)
      return std::unexpected(fault(std::string(key) + "[" + std::to_string(i) + "]", r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// Takes one member into a field; on failure leaves the failure in `failure`.
template <class T, class Source>
bool take(T& field, Source&& result, ReadFailure& failure) {
  // On failure the field keeps its old value and the message moves into failure; returning bool
  // lets readers chain takes with &&, so the first false skips every later take.
  if (!result) {
    failure = std::move(result.error());
    return false;
  }
  field = std::move(*result);
  return true;
}

}  // namespace

std::expected<Clock, ReadFailure> read_clock(const json& value) {
  // In array form all three positions must be there, though "resetsAt" may be null; in object form
  // it may be left out.
  auto m = Members<3>::open(value, "Clock", {"ms", "rate", "resetsAt"}, 3);
  if (!m) return std::unexpected(m.error());
  Clock c;
  ReadFailure f;
  if (take(c.ms, required_number((*m)[0], "ms"), f) &&
      take(c.rate, required_number((*m)[1], "rate"), f) &&
      take(c.resets_at, optional_text((*m)[2], "resetsAt"), f))
    return c;
  return std::unexpected(f);
}

std::expected<Named, ReadFailure> read_named(const json& value) {
  // An object may leave out "id" (read as ""), but "name" must be a string.
  auto m = Members<2>::open(value, "Named", {"id", "name"}, 2);
  if (!m) return std::unexpected(m.error());
  Named n;
  ReadFailure f;
  if (take(n.id, text_or_empty((*m)[0], "id"), f) &&
      take(n.name, required_text((*m)[1], "name"), f))
    return n;
  return std::unexpected(f);
}

std::expected<Running, ReadFailure> read_running(const json& value) {
  // The array form needs all seven positions, since "clock" comes last and is required.
  auto m = Members<7>::open(
      value, "Running", {"entryId", "project", "ticket", "todo", "activity", "personal", "clock"},
      7);
  if (!m) return std::unexpected(m.error());
  Running r;
  ReadFailure f;
  if (take(r.entry_id, required_text((*m)[0], "entryId"), f) &&
      take(r.project, optional_record((*m)[1], "project", read_named), f) &&
      take(r.ticket, optional_record((*m)[2], "ticket", read_named), f) &&
      take(r.todo, optional_record((*m)[3], "todo", read_named), f) &&
      take(r.activity, optional_record((*m)[4], "activity", read_named), f) &&
      take(r.personal, flag_or_false((*m)[5], "personal"), f) &&
      take(r.clock, required_record((*m)[6], "clock", read_clock), f))
    return r;
  return std::unexpected(f);
}

std::expected<Paused, ReadFailure> read_paused(const json& value) {
  auto m =
      Members<5>::open(value, "Paused", {"project", "ticket", "todo", "activity", "personal"}, 3);
  if (!m) return std::unexpected(m.error());
  Paused p;
  ReadFailure f;
  if (take(p.project, optional_record((*m)[0], "project", read_named), f) &&
      take(p.ticket, optional_record((*m)[1], "ticket", read_named), f) &&
      take(p.todo, optional_record((*m)[2], "todo", read_named), f) &&
      take(p.activity, optional_record((*m)[3], "activity", read_named), f) &&
      take(p.personal, flag_or_false((*m)[4], "personal"), f))
    return p;
  return std::unexpected(f);
}

std::expected<Hunter, ReadFailure> read_hunter(const json& value) {
  auto m = Members<1>::open(value, "Hunter", {"art"}, 1);
  if (!m) return std::unexpected(m.error());
  Hunter h;
  ReadFailure f;
  // A single required string; an array must hold exactly one element.
  if (take(h.art, required_text((*m)[0], "art"), f)) return h;
  return std::unexpected(f);
}

std::expected<Month, ReadFailure> read_month(const json& value) {
  auto m = Members<2>::open(value, "Month", {"tracked", "budgetMs"}, 2);
  if (!m) return std::unexpected(m.error());
  Month mo;
  ReadFailure f;
  // "tracked" reads as a full Clock; a missing or null budget gives none.
  if (take(mo.tracked, required_record((*m)[0], "tracked", read_clock), f) &&
      take(mo.budget_ms, optional_number((*m)[1], "budgetMs"), f))
    return mo;
  return std::unexpected(f);
}

std::expected<Project, ReadFailure> read_project(const json& value) {
  auto m = Members<2>::open(value, "Project", {"id", "month"}, 2);
  if (!m) return std::unexpected(m.error());
  Project p;
  ReadFailure f;
  if (take(p.id, required_text((*m)[0], "id"), f) &&
      take(p.month, optional_record((*m)[1], "month", read_month), f))
    return p;
  return std::unexpected(f);
}

std::expected<Reminder, ReadFailure> read_reminder(const json& value) {
  auto m = Members<3>::open(value, "Reminder", {"id", "title", "body"}, 3);
  if (!m) return std::unexpected(m.error());
  Reminder r;
  ReadFailure f;
  // All three members are required strings, so a reminder without a body fails the whole view.
  if (take(r.id, required_text((*m)[0], "id"), f) &&
      take(r.title, required_text((*m)[1], "title"), f) &&
      take(r.body, required_text((*m)[2], "body"), f))
    return r;
  return std::unexpected(f);
}

std::expected<TimerView, ReadFailure> read_timer_view(const json& value) {
  // Least length 5: the array form must reach "dayEnds", while "hunter", "projects" and
  // "reminders" may be cut off the end, giving none and empty lists. "asOf" stays text and is not
  // parsed here.
  auto m = Members<8>::open(
      value, "TimerView",
      {"asOf", "running", "paused", "today", "dayEnds", "hunter", "projects", "reminders"}, 5);
  if (!m) return std::unexpected(m.error());
  TimerView v;
  ReadFailure f;
  if (take(v.as_of, required_text((*m)[0], "asOf"), f) &&
      take(v.running, optional_record((*m)[1], "running", read_running), f) &&
      take(v.paused, optional_record((*m)[2], "paused", read_paused), f) &&
      take(v.today, required_record((*m)[3], "today", read_clock), f) &&
      take(v.day_ends, required_text((*m)[4], "dayEnds"), f) &&
      take(v.hunter, optional_record((*m)[5], "hunter", read_hunter), f) &&
      take(v.projects, list_of((*m)[6], "projects", read_project), f) &&
      take(v.reminders, list_of((*m)[7], "reminders", read_reminder), f))
    return v;
  return std::unexpected(f);
}

}  // namespace kelpa::app
