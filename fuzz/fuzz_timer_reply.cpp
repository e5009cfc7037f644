// links: kelpa_commands kelpa_fuzz_fakes kelpa_app kelpa_shell kelpa_util
// A run of the service's answers applied to one App of fakes, each both as the timer endpoint's
// answer and as the answer to a change of the day, arriving in any order against the order in
// which their requests were sent. The input is a list of replies, each a byte (its low half the
// status, its high half where its request stands in the send order) and a body up to the next
// NUL. After every reply: a reply to a request sent before the one whose reply is published
// changes neither the view nor which request it came from, and a 200 view of a later request is
// published; the typed view is what the published view reads as, the state the page gets reads
// back as sent, a reminder is announced only when it was not shown before, no reminder id is
// remembered twice, and a day change succeeds exactly for a 2xx or a 422 that asks for
// evidence, or else gives the page a sentence, and never touches the view.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/state_change.hpp"
#include "app/timer_reply.hpp"
#include "app/timer_snapshot.hpp"
#include "app/timer_view.hpp"
#include "commands/day_commands.hpp"
#include "commands/timer_commands.hpp"
#include "fresh_app.hpp"
#include "require.hpp"
#include "shell/bridge_protocol.hpp"
#include "util/json.hpp"

namespace {

using nlohmann::ordered_json;

constexpr int kMaxReplies = 8;
constexpr std::uint16_t kStatuses[] = {200, 200, 200, 200, 201, 204, 400, 401,
                                       403, 404, 422, 423, 429, 500, 502, 503};

using kelpa::fuzz::require;

std::vector<std::string> shown_ids(kelpa::fuzz::FreshApp& t) {
  return t.timer->settings.with([](kelpa::app::Settings& s) { return s.shown_reminders; });
}

// `seen_events`: how many emissions were checked already; each one is checked once.
void check_published(kelpa::fuzz::FreshApp& t, std::size_t& seen_events) {
  auto [raw, typed] = t.timer->state.with([](kelpa::app::PublishedState& s) {
    return std::pair{s.snapshot.view, s.view};
  });
  if (raw.is_object() && raw.contains("asOf")) {
    auto read = kelpa::app::read_timer_view(raw);
    require(read ? typed == *read : !typed);
  } else {
    require(!typed);
  }
  if (t.events.count == seen_events) return;
  seen_events = t.events.count;
  require(t.events.last_event == kelpa::app::kStateEvent);
  const ordered_json& state = t.events.last_payload;
  auto message =
      kelpa::util::parse_json_strict(kelpa::shell::event_message(kelpa::app::kStateEvent, state));
  require(message && message->at("payload") == state);
}

struct Published {
  ordered_json view;
  std::uint64_t sent = 0;
};

Published published(kelpa::fuzz::FreshApp& t) {
  return t.timer->state.with([](kelpa::app::PublishedState& s) {
    return Published{s.snapshot.view, s.reply_sent};
  });
}

// Which view stands after `reply` arrived on top of `before`.
void check_order(const Published& before, const Published& after,
                 const kelpa::api::ServiceReply& reply) {
  if (reply.sent < before.sent) {
    require(after.view == before.view && after.sent == before.sent);
    return;
  }
  const bool wrapped = reply.body.is_object() && reply.body.contains("timer");
  const ordered_json& raw = wrapped ? reply.body.at("timer") : reply.body;
  if (reply.status != 200 || !raw.is_object() || !raw.contains("asOf")) return;
  // Between replies to one request the service's "asOf" decides.
  if (reply.sent == before.sent) {
    require(after.sent == before.sent && (after.view == raw || after.view == before.view));
  } else {
    require(after.sent == reply.sent && after.view == raw);
  }
}

void check_day_change(kelpa::fuzz::FreshApp& t, const kelpa::api::ServiceReply& reply) {
  const auto code = kelpa::app::reply_error_string(reply.body);
  auto outcome = kelpa::commands::day_change_outcome(t.app, reply);
  t.run_ui();
  const bool success = (reply.status >= 200 && reply.status <= 299) ||
                       (reply.status == 422 && code == "needs_evidence");
  require(outcome.has_value() == success);
  if (outcome) {
    require(*outcome == reply);
    const ordered_json value = kelpa::commands::service_reply_json(*outcome);
    auto message = kelpa::util::parse_json_strict(kelpa::shell::reply_value(value));
    require(message && message->at("value") == value);
    return;
  }
  require(!outcome.error().empty());
  if (reply.status == 403 && code == "insufficient_scope")
    require(outcome.error() == kelpa::commands::kDayScopeText);
  auto message = kelpa::util::parse_json_strict(kelpa::shell::reply_error(outcome.error()));
  require(message && message->at("error") == outcome.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelpa::app::TimerInit init = kelpa::testing::default_timer_init();
  init.snapshot.phase = kelpa::app::TimerPhase::ready;
  kelpa::fuzz::FreshApp t(std::move(init));
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::size_t seen_events = 0;
  // A few replies show any order; a long run only repeats the checks on a larger state.
  for (int replies = 0; replies < kMaxReplies && !rest.empty(); ++replies) {
    const std::uint16_t status = kStatuses[static_cast<unsigned char>(rest[0]) % 16];
    const std::uint64_t sent = static_cast<unsigned char>(rest[0]) >> 4;
    rest.remove_prefix(1);
    const std::size_t end = rest.find('\0');
    const std::string_view body = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    // As the service client reads a body.
    kelpa::api::ServiceReply reply{status, nullptr, sent};
    if (auto parsed = kelpa::util::parse_json_ordered(body)) reply.body = std::move(*parsed);
    const auto before = shown_ids(t);
    const std::size_t shown_before = t.notifier.shown;
    const Published view_before = published(t);
    kelpa::app::apply_timer_reply(t.app, reply);
    t.run_ui();
    check_order(view_before, published(t), reply);
    check_published(t, seen_events);
    const Published view_applied = published(t);
    check_day_change(t, reply);
    check_published(t, seen_events);
    // A day change's answer never touches the view.
    const Published view_after = published(t);
    require(view_after.view == view_applied.view && view_after.sent == view_applied.sent);

    const auto after = shown_ids(t);
    require(std::set<std::string>(after.begin(), after.end()).size() == after.size());
    // Each announcement is of a reminder id that was not remembered before this reply.
    std::set<std::string> fresh;
    const auto typed = t.timer->state.with([](kelpa::app::PublishedState& s) { return s.view; });
    if (typed)
      for (const auto& r : typed->reminders)
        if (std::ranges::find(before, r.id) == before.end()) fresh.insert(r.id);
    require(t.notifier.shown - shown_before <= fresh.size());
    if (typed)
      for (const auto& r : typed->reminders) require(std::ranges::find(after, r.id) != after.end());
  }
  return 0;
}
