#pragma once
// The commands that drive the timer itself.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "api/service_reply.hpp"
#include "app/app.hpp"
#include "commands/target.hpp"

namespace kelpa::commands {

inline constexpr std::string_view kNothingToStart = "Nothing to start.";
inline constexpr std::string_view kSearchFailed =
    "Kelpa couldn't search just now. Try again in a moment.";
inline constexpr std::size_t kSearchLimit = 300;

// {"status", "body"} in this order.
nlohmann::ordered_json service_reply_json(const api::ServiceReply& reply);

std::expected<api::ServiceReply, std::string> start(app::App& app, const Target& target);
// Retries an `Other` failure after 1, 2 and 4 s while a running entry is known, telling the
// service which entry and how long ago.
std::expected<api::ServiceReply, std::string> stop(app::App& app, bool pause);
void refresh(app::App& app);
// The reply body on 200, or the error text. None when a stop requested on `given_up` (a newer
// search of the same page) cut the request short: nothing is touched, and there is no answer.
using SearchOutcome = std::optional<std::expected<nlohmann::ordered_json, std::string>>;
SearchOutcome search(app::App& app, std::string_view query, std::stop_token given_up = {});

// "/api/v1/timer/search?q=…" for the trimmed query, cut to 300 scalar values.
std::string search_path(std::string_view query);

}  // namespace kelpa::commands
