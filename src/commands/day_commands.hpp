#pragma once
// The commands that change the user's day, and the routine they share.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "api/http_client.hpp"
#include "api/service_reply.hpp"
#include "app/app.hpp"

namespace kelpa::commands {

inline constexpr std::string_view kDayScopeText =
    "Sign in again to let Kelpa Timer change your day.";

// Sends the change, reads the timer view again after every answer, and decides: a 2xx or a
// 422 "needs_evidence" is the reply; anything else a sentence or the service's error code.
std::expected<api::ServiceReply, std::string> change_day(app::App& app, api::HttpMethod method,
                                                         std::string_view sub_path,
                                                         const nlohmann::json& body);
// The decision of change_day on one answer.
std::expected<api::ServiceReply, std::string> day_change_outcome(app::App& app,
                                                                 api::ServiceReply reply);

std::expected<void, std::string> mark_done(app::App& app, const std::string& id, bool done);
std::expected<void, std::string> set_todo_time(app::App& app, const std::string& id,
                                               const nlohmann::json& time_for);
std::expected<void, std::string> add_todo(app::App& app, const std::string& title);
// The saved note's id, or "" when the reply names none as a string.
std::expected<std::string, std::string> save_note(app::App& app, const std::string& body);
// "moved", or "opened" when the move is finished in the main window.
std::expected<std::string, std::string> move_ticket(app::App& app, const std::string& id,
                                                    const std::string& to);

// "/focus?move={id}&to={status}", form-encoded.
std::string move_ticket_fallback_url(std::string_view ticket_id, std::string_view status);

}  // namespace kelpa::commands
