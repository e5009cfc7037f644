#include "app/timer_reply.hpp"

#include <algorithm>
#include <vector>

#include "app/save_settings.hpp"
#include "app/state_change.hpp"
#include "platform/notifier.hpp"
#include "runtime/clock.hpp"

namespace kelpa::app {
namespace {

// Step 1 of the reply rules: a problem for the statuses that carry one. True when the
// status was exactly 200 and the body may hold a view.
bool publish_status_problem(App& app, std::uint16_t status,
                            const std::optional<std::string>& error) {
  if (status == 200) return true;
  if (status == 403) {
    if (error == "plan") publish_problem(app, ProblemKind::Plan, std::string(kPlanText), false);
  } else if (status == 423) {
    publish_problem(app, ProblemKind::Closed,
                    error && !error->empty() ? *error : std::string(kPausedWorkspaceText), false);
  } else if (status == 429) {
    publish_problem(app, ProblemKind::Offline, std::string(kShortBreakText), true);
  } else if (status >= 500) {
    publish_problem(app, ProblemKind::Offline, std::string(kServerErrorText), true);
  }
  return false;
}

void announce_new_reminders(App& app, const std::vector<Reminder>& reminders) {
  std::vector<const Reminder*> fresh;
  bool notifications = true;
  app.timer.settings.with([&](Settings& s) {
    for (const Reminder& r : reminders)
      if (remember_reminder_id(s, r.id)) fresh.push_back(&r);
    notifications = s.notifications.value_or(true);
  });
  if (fresh.empty()) return;
  save_settings(app);
  if (!notifications) return;
  for (const Reminder* r : fresh) {
    if (auto shown = app.notifier.show({r->title, r->body}); !shown)
      app.report_failure("Kelpa Timer couldn't show a notification: " + shown.error());
  }
}

// True when the look differs from the stored one and was stored (and saved).
bool keep_new_look(App& app, const nlohmann::json& look) {
  const bool changed = app.timer.settings.with([&](Settings& s) {
    if (s.look && s.look->is_object() && *s.look == look) return false;
    s.look = look;
    return true;
  });
  if (changed) save_settings(app);
  return changed;
}

}  // namespace

std::optional<std::string> reply_error_string(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("error");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void apply_timer_reply(App& app, const api::ServiceReply& reply) {
  if (!publish_status_problem(app, reply.status, reply_error_string(reply.body))) return;
  const bool wrapped = reply.body.is_object() && reply.body.contains("timer");
  const nlohmann::json& raw = wrapped ? reply.body["timer"] : reply.body;
  if (!raw.is_object() || !raw.contains("asOf")) return;

  std::optional<TimerView> typed;
  if (auto read = read_timer_view(raw)) typed = std::move(*read);
  if (typed && !typed->reminders.empty()) announce_new_reminders(app, typed->reminders);

  std::optional<nlohmann::json> new_look;
  if (auto it = raw.find("look"); it != raw.end() && it->is_object() && keep_new_look(app, *it))
    new_look = *it;

  update_timer_state(app, [&](PublishedState& s) {
    if (new_look) s.snapshot.look = std::move(*new_look);
    s.snapshot.phase = TimerPhase::Ready;
    s.snapshot.view = raw;
    s.snapshot.received_at = app.clock.now_ms();
    s.snapshot.problem.reset();
    s.view = std::move(typed);
  });
}

std::string report_service_error(App& app, const api::ApiError& error) {
  switch (error.kind) {
    case api::ApiError::Kind::SignInEnded:
      publish_signed_out(app, Problem{ProblemKind::Ended, std::string(kSignInEndedText)});
      return std::string(kSignInEndedText);
    case api::ApiError::Kind::NeedsConsent:
      publish_signed_out(app, Problem{ProblemKind::SignIn, std::string(kNeedsConsentText)});
      return std::string(kNeedsConsentText);
    case api::ApiError::Kind::Other:
      break;
  }
  publish_problem(app, ProblemKind::Offline, error.text, true);
  return error.text;
}

bool remember_reminder_id(Settings& settings, const std::string& id) {
  auto& ids = settings.shown_reminders;
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
  ids.push_back(id);
  if (ids.size() > kShownRemindersLimit) ids.erase(ids.begin(), ids.end() - kShownRemindersLimit);
  return true;
}

}  // namespace kelpa::app
