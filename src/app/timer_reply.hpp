#pragma once
// Every answer of the timer endpoint becomes published state here: a new view, or a problem.

#include <string>
#include <vector>

#include "api/api_error.hpp"
#include "api/service_reply.hpp"
#include "app/app.hpp"
#include "app/settings.hpp"

namespace kelpa::app {

inline constexpr std::size_t kShownRemindersLimit = 50;

inline constexpr std::string_view kPlanText =
    "Your workspace's plan doesn't include Time, so there is no timer to run. An owner can add it "
    "in Kelpa.";
inline constexpr std::string_view kPausedWorkspaceText = "This workspace is paused.";
inline constexpr std::string_view kShortBreakText =
    "Kelpa asked for a short break. Reading the timer again in a minute.";
inline constexpr std::string_view kServerErrorText =
    "Kelpa couldn't answer just now. Trying again soon.";
inline constexpr std::string_view kSignInEndedText =
    "Your sign-in ended. Sign in again to run your timer from here.";
inline constexpr std::string_view kNeedsConsentText =
    "Kelpa Timer can now change your day. Sign in once more to let it.";

// The body's "error" member when it is a JSON string.
std::optional<std::string> reply_error_string(const nlohmann::ordered_json& body);

// Applies one reply of any status; never fails. Runs off the UI thread (it may show
// notifications, which block briefly).
void apply_timer_reply(App& app, const api::ServiceReply& reply);

// Publishes the signed-out or offline state for `error` and gives the sentence to show.
std::string report_service_error(App& app, const api::ApiError& error);

// True when `id` was new and is now the newest of "shownReminders"; false when it was there
// already. Beyond 50 ids the oldest are dropped, except those in `in_view`: a reminder the
// service still sends is never announced twice. Call with the settings lock held.
bool remember_reminder_id(Settings& settings, const std::string& id,
                          const std::vector<std::string>& in_view = {});

// The same for several ids at once; gives how many were new.
std::size_t remember_reminder_ids(Settings& settings, const std::vector<std::string>& ids,
                                  const std::vector<std::string>& in_view);

}  // namespace kelpa::app
