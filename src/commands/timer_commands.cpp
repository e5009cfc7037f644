/*
 * Sends the timer's requests to `/api/v1/timer`. Every successful start or stop reply goes through
 * `apply_timer_reply` before it is returned, so the app's state follows the service. A failed
 * request is reported through `report_service_error`, whose text becomes the error. `stop` retries
 * while a running entry is known. `search` can be cut short by a newer search.
 */
#include "commands/timer_commands.hpp"

#include <chrono>

#include "api/service_client.hpp"
#include "app/polling.hpp"
#include "app/timer_reply.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "util/form_urlencoded.hpp"
#include "util/unicode.hpp"

namespace kelpa::commands {
namespace {

constexpr std::string_view kTimerPath = "/api/v1/timer";
constexpr int kStopRetries = 3;

}  // namespace

// Uses `ordered_json` so that "status" always comes before "body".
nlohmann::ordered_json service_reply_json(const api::ServiceReply& reply) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = reply.status;
  out["body"] = reply.body;
  return out;
}

std::expected<api::ServiceReply, std::string> start(app::App& app, const Target& target) {
  auto body = target_to_start_body(target);
  // With no target nothing is sent.
  if (!body) return std::unexpected(std::string(kNothingToStart));
  auto reply = api::authorized_request(*app.timer.service, api::HttpMethod::post, kTimerPath, body);
  if (!reply) return std::unexpected(app::report_service_error(app, reply.error()));
  app::apply_timer_reply(app, *reply);
  return *reply;
}

std::expected<api::ServiceReply, std::string> stop(app::App& app, bool pause) {
  // The running entry is read once, before the first attempt; retries are possible only when it is
  // known.
  const auto entry = app.timer.state.with([](app::PublishedState& s) -> std::optional<std::string> {
    if (s.view && s.view->running) return s.view->running->entry_id;
    return std::nullopt;
  });
  const auto began = app.clock.steady_now();
  nlohmann::json base = nlohmann::json::object();
  if (pause) base["reason"] = "paused";
  for (int attempt = 0;; ++attempt) {
    nlohmann::json body = base;
    // The first attempt sends only the pause reason. Each retry adds the entry and the
    // milliseconds since the first attempt began, clamped at 0.
    if (attempt > 0) {
      body["entry"] = *entry;
      const auto ago =
          std::chrono::duration_cast<std::chrono::milliseconds>(app.clock.steady_now() - began);
      body["ago"] = static_cast<std::uint64_t>(std::max<std::int64_t>(ago.count(), 0));
    }
    auto reply =
        api::authorized_request(*app.timer.service, api::HttpMethod::delete_, kTimerPath, body);
    if (reply) {
      app::apply_timer_reply(app, *reply);
      return *reply;
    }
    // Attempts 0, 1 and 2 wait 1000 << attempt ms (1000, 2000, 4000) and retry. A failure on
    // attempt 3, or any other kind of failure, is reported, so at most four requests are sent.
    if (reply.error().kind == api::ApiError::Kind::other && entry && attempt < kStopRetries) {
      runtime::sleep_for(app.clock, runtime::Millis(1000LL << attempt), app.runtime.stop_token());
      continue;
    }
    return std::unexpected(app::report_service_error(app, reply.error()));
  }
}

void refresh(app::App& app) { app::fetch_timer_view(app); }

std::string search_path(std::string_view query) {
  // Trimmed, then cut to `kSearchLimit` scalar values, then form-encoded as `q`.
  const std::string cut = util::cut_to_scalars(util::trim_white_space(query), kSearchLimit);
  return std::string(kTimerPath) + "/search?" + util::serialize_form_urlencoded({{"q", cut}});
}

SearchOutcome search(app::App& app, std::string_view query, std::stop_token given_up) {
  using Answer = std::expected<nlohmann::ordered_json, std::string>;
  auto reply = api::authorized_request(*app.timer.service, api::HttpMethod::get, search_path(query),
                                       std::nullopt, given_up);
  // A newer search took its place, and a request cut short says nothing about the service.
  if (!reply && given_up.stop_requested()) return std::nullopt;
  if (!reply) return Answer(std::unexpected(app::report_service_error(app, reply.error())));
  // A 200 body goes back as it is. Any other status is applied to the timer state first, and then
  // yields the body's error text or `kSearchFailed`.
  if (reply->status == 200) return Answer(std::move(reply->body));
  app::apply_timer_reply(app, *reply);
  if (auto error = app::reply_error_string(reply->body)) return Answer(std::unexpected(*error));
  return Answer(std::unexpected(std::string(kSearchFailed)));
}

}  // namespace kelpa::commands
