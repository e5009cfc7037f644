#include "app/timer_reply.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/save_settings.hpp"
#include "app/settings.hpp"
#include "app/state_change.hpp"
#include "platform/notifier.hpp"
#include "runtime/clock.hpp"
#include "util/time.hpp"

namespace kelpa::app {
namespace {

// A reply to a request sent before the one whose reply is published: what it says is older.
bool sent_earlier(App& app, std::uint64_t sent) {
  return app.timer.state.with([&](PublishedState& s) { return sent < s.reply_sent; });
}

// The problem a reply carries, unless a reply to a later request was published meanwhile.
void publish_reply_problem(App& app, std::uint64_t sent, Problem problem, bool keep_view) {
  if (sent_earlier(app, sent)) return;
  update_timer_state(app, [&](PublishedState& s) {
    if (sent < s.reply_sent) return;
    s.reply_sent = sent;
    s.snapshot.problem = std::move(problem);
    if (!keep_view) {
      s.snapshot.view = nullptr;
      s.view.reset();
    }
  });
}

// Step 1 of the reply rules: a problem for the statuses that carry one. True when the
// status was exactly 200 and the body may hold a view.
bool publish_status_problem(App& app, const api::ServiceReply& reply,
                            const std::optional<std::string>& error) {
  if (reply.status == 200) return true;
  if (reply.status == 403) {
    if (error == "plan")
      publish_reply_problem(app, reply.sent, {ProblemKind::plan, std::string(kPlanText)}, false);
  } else if (reply.status == 423) {
    publish_reply_problem(app, reply.sent,
                          {ProblemKind::closed,
                           error && !error->empty() ? *error : std::string(kPausedWorkspaceText)},
                          false);
  } else if (reply.status == 429) {
    publish_reply_problem(app, reply.sent, {ProblemKind::offline, std::string(kShortBreakText)},
                          true);
  } else if (reply.status >= 500) {
    publish_reply_problem(app, reply.sent, {ProblemKind::offline, std::string(kServerErrorText)},
                          true);
  }
  return false;
}

// The new reminders' ids are stored and saved before any is shown, so a notification that
// fails is reported once and not tried again with every later reply that carries it. The
// settings lock makes the claim: of two overlapping replies only one finds an id new.
void announce_new_reminders(App& app, const std::vector<Reminder>& reminders) {
  std::vector<std::string> in_view;
  in_view.reserve(reminders.size());
  for (const Reminder& r : reminders) in_view.push_back(r.id);

  std::vector<const Reminder*> fresh;
  bool notifications = true;
  app.timer.settings.with([&](Settings& s) {
    std::unordered_set<std::string_view> known(s.shown_reminders.begin(), s.shown_reminders.end());
    std::vector<std::string> ids;
    for (const Reminder& r : reminders) {
      if (!known.insert(r.id).second) continue;
      fresh.push_back(&r);
      ids.push_back(r.id);
    }
    remember_reminder_ids(s, ids, in_view);
    notifications = notifications_in_effect(s);
  });
  if (fresh.empty()) return;
  save_settings(app);
  if (!notifications) return;
  for (const Reminder* r : fresh) {
    if (auto shown = app.notifier.show({r->title, r->body}); !shown)
      app.report_failure("Kelpa Timer couldn't show a notification: " + shown.error());
  }
}

// The instant of a raw view's "asOf"; none when it does not read.
std::optional<std::int64_t> view_as_of(const nlohmann::ordered_json& view) {
  if (!view.is_object()) return std::nullopt;
  auto it = view.find("asOf");
  if (it == view.end() || !it->is_string()) return std::nullopt;
  return util::parse_date_time_ms(it->get_ref<const std::string&>());
}

// A reply that was overtaken: its request was sent before the one whose reply is published.
// The service's clock decides only between replies of one send, so a clock that steps back
// (or two servers that disagree) never holds the published view.
bool overtaken(const PublishedState& s, std::uint64_t sent, std::optional<std::int64_t> as_of) {
  if (sent != s.reply_sent) return sent < s.reply_sent;
  const auto published = view_as_of(s.snapshot.view);
  return as_of && published && *published > *as_of;
}

// True when the look differs from the stored one and was stored (and saved).
bool keep_new_look(App& app, const nlohmann::ordered_json& look) {
  const bool changed = app.timer.settings.with([&](Settings& s) {
    // JSON equality: the same members in another order are the same look.
    if (s.look && s.look->is_object() && nlohmann::json(*s.look) == nlohmann::json(look))
      return false;
    s.look = look;
    return true;
  });
  if (changed) save_settings(app);
  return changed;
}

}  // namespace

std::optional<std::string> reply_error_string(const nlohmann::ordered_json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("error");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void apply_timer_reply(App& app, const api::ServiceReply& reply) {
  if (!publish_status_problem(app, reply, reply_error_string(reply.body))) return;
  const bool wrapped = reply.body.is_object() && reply.body.contains("timer");
  const nlohmann::ordered_json& raw = wrapped ? reply.body["timer"] : reply.body;
  if (!raw.is_object() || !raw.contains("asOf")) return;
  const auto as_of = view_as_of(raw);
  if (app.timer.state.with([&](PublishedState& s) { return overtaken(s, reply.sent, as_of); }))
    return;

  std::optional<TimerView> typed;
  if (auto read = read_timer_view(raw)) typed = std::move(*read);
  if (typed && !typed->reminders.empty()) announce_new_reminders(app, typed->reminders);

  std::optional<nlohmann::ordered_json> new_look;
  if (auto it = raw.find("look"); it != raw.end() && it->is_object() && keep_new_look(app, *it))
    new_look = *it;

  update_timer_state(app, [&](PublishedState& s) {
    if (overtaken(s, reply.sent, as_of)) return;  // a newer reply was published meanwhile
    s.reply_sent = reply.sent;
    if (new_look) s.snapshot.look = std::move(*new_look);
    s.snapshot.phase = TimerPhase::ready;
    s.snapshot.view = raw;
    s.snapshot.received_at = app.clock.now_ms();
    s.snapshot.problem = standing_problem(app.timer);
    s.view = std::move(typed);
  });
}

std::string report_service_error(App& app, const api::ApiError& error) {
  switch (error.kind) {
    case api::ApiError::Kind::sign_in_ended:
      publish_signed_out(app, Problem{ProblemKind::ended, std::string(kSignInEndedText)});
      return std::string(kSignInEndedText);
    case api::ApiError::Kind::needs_consent:
      publish_signed_out(app, Problem{ProblemKind::sign_in, std::string(kNeedsConsentText)});
      return std::string(kNeedsConsentText);
    case api::ApiError::Kind::other:
      break;
  }
  publish_problem(app, ProblemKind::offline, error.text, true);
  return error.text;
}

std::size_t remember_reminder_ids(Settings& settings, const std::vector<std::string>& ids,
                                  const std::vector<std::string>& in_view) {
  auto& shown = settings.shown_reminders;
  std::unordered_set<std::string> known(shown.begin(), shown.end());
  std::size_t added = 0;
  for (const std::string& id : ids) {
    if (!known.insert(id).second) continue;
    shown.push_back(id);
    ++added;
  }
  if (shown.size() <= kShownRemindersLimit) return added;
  // Drop the oldest beyond the limit in one pass, keeping every id still in the view and the
  // ones just added.
  std::unordered_set<std::string_view> keep(in_view.begin(), in_view.end());
  keep.insert(ids.begin(), ids.end());
  std::size_t excess = shown.size() - kShownRemindersLimit;
  std::erase_if(shown, [&](const std::string& old) {
    if (excess == 0 || keep.contains(old)) return false;
    --excess;
    return true;
  });
  return added;
}

bool remember_reminder_id(Settings& settings, const std::string& id,
                          const std::vector<std::string>& in_view) {
  return remember_reminder_ids(settings, {id}, in_view) == 1;
}

}  // namespace kelpa::app
