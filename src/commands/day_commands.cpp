/*
 * Sends changes to the user's day to the timer service under /api/v1/timer, then reads the timer
 * view again before deciding the outcome. change_day reports a failed request through
 * report_service_error and skips the refetch. A received answer goes through day_change_outcome,
 * which turns status and error code into either the reply or an error sentence. Each command
 * builds its JSON body, then reduces the reply to nothing, a saved note's id, or whether a ticket
 * moved or was handed to the main window.
 */
#include "commands/day_commands.hpp"

#include "api/service_client.hpp"
#include "app/polling.hpp"
#include "app/state_change.hpp"
#include "app/timer_reply.hpp"
#include "util/form_urlencoded.hpp"

namespace kelpa::commands {
namespace {

// The body's "error" member when it is a non-empty string.
std::optional<std::string> error_code(const nlohmann::ordered_json& body) {
  // An empty "error" string counts as none, so it can never become an empty error message.
  auto error = app::reply_error_string(body);
  if (error && error->empty()) return std::nullopt;
  return error;
}

}  // namespace

std::expected<api::ServiceReply, std::string> change_day(app::App& app, api::HttpMethod method,
                                                         std::string_view sub_path,
                                                         const nlohmann::json& body) {
  const std::string path = "/api/v1/timer" + std::string(sub_path);
  auto reply = api::authorized_request(*app.timer.service, method, path, body);
  if (!reply) return std::unexpected(app::report_service_error(app, reply.error()));
  // The refetch comes before the decision, so the view is read again even when the change is
  // refused.
  app::fetch_timer_view(app);
  return day_change_outcome(app, std::move(*reply));
}

std::expected<api::ServiceReply, std::string> day_change_outcome(app::App& app,
                                                                 api::ServiceReply reply) {
  const auto code = error_code(reply.body);
  const std::uint16_t status = reply.status;
  // This is checked before the general 403 so that a missing scope also publishes a sign-in
  // problem.
  if (status == 403 && code == "insufficient_scope") {
    app::publish_problem(app, app::ProblemKind::sign_in, std::string(kDayScopeText), true);
    return std::unexpected(std::string(kDayScopeText));
  }
  // A 403 with no code falls through to the status sentence at the end.
  if (status == 403 && code) return std::unexpected(*code);
  // A 2xx is the reply even when its body carries an error code.
  if (status >= 200 && status <= 299) return reply;
  if (status == 422 && code == "needs_evidence") return reply;
  if (code) return std::unexpected(*code);
  // A 500 with no code gives "Kelpa answered 500. Try again in a moment."
  return std::unexpected("Kelpa answered " + std::to_string(status) + ". Try again in a moment.");
}

std::expected<void, std::string> mark_done(app::App& app, const std::string& id, bool done) {
  auto r = change_day(app, api::HttpMethod::patch, "/today", {{"done", done}, {"id", id}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> set_todo_time(app::App& app, const std::string& id,
                                               const nlohmann::json& time_for) {
  auto r = change_day(app, api::HttpMethod::patch, "/today", {{"id", id}, {"timeFor", time_for}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> add_todo(app::App& app, const std::string& title) {
  auto r = change_day(app, api::HttpMethod::post, "/today", {{"title", title}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<std::string, std::string> save_note(app::App& app, const std::string& body) {
  auto r = change_day(app, api::HttpMethod::post, "/notes", {{"body", body}});
  if (!r) return std::unexpected(r.error());
  if (r->body.is_object()) {
    auto it = r->body.find("id");
    if (it != r->body.end() && it->is_string()) return it->get<std::string>();
  }
  // A reply with no string id still counts as saved.
  return std::string();
}

std::expected<std::string, std::string> move_ticket(app::App& app, const std::string& id,
                                                    const std::string& to) {
  auto r = change_day(app, api::HttpMethod::post, "/move", {{"status", to}, {"taskId", id}});
  if (!r) return std::unexpected(r.error());
  // The only 422 that gets past day_change_outcome is needs_evidence, and it is finished on the
  // focus page in the main window.
  if (r->status == 422) {
    app.window_operations.open_main_path(move_ticket_fallback_url(id, to));
    return std::string("opened");
  }
  return std::string("moved");
}

std::string move_ticket_fallback_url(std::string_view ticket_id, std::string_view status) {
  // Both values are form-encoded, so an id containing & or = cannot add query parameters.
  return "/focus?" + util::serialize_form_urlencoded(
                         {{"move", std::string(ticket_id)}, {"to", std::string(status)}});
}

}  // namespace kelpa::commands
