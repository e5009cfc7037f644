/*
 * Every change to PublishedState goes through update_timer_state, and the publish_* helpers are
 * fixed edits handed to it. The rest builds and recognises the offline problems about the
 * credential store. Recognition works by the messages' opening words, so rewording a prefix
 * constant changes what is_keeping_problem and is_start_read_problem match and therefore what
 * publish_sign_in_keeping clears.
 */
#include "app/state_change.hpp"

#include <utility>

#include "app/sign_in_keeper.hpp"
#include "platform/tray.hpp"
#include "runtime/ui_thread.hpp"
#include "shell/event_sink.hpp"

namespace kelpa::app {
namespace {

// UI thread: the menu item, the event and the tray for one copy, unless a newer copy went
// out already.
void bring_in_step(App& app, const TimerSnapshot& copy, std::uint64_t sequence) {
  // A copy posted from another thread can arrive after a newer one was applied inline. For
  // example, copy 7 arriving after 8 is dropped here.
  if (sequence <= app.applied.sequence) return;
  app.applied.sequence = sequence;
  if (auto& item = app.applied.sign_out_item) {
    const bool enabled = copy.phase == TimerPhase::ready;
    // The cached flag changes only when the tray call reports success, so a failed call is tried
    // again at the next publication.
    if (item->enabled != enabled && app.tray.set_item_enabled(item->item_id, enabled))
      item->enabled = enabled;
  }
  (void)app.events.emit_all(kStateEvent, timer_snapshot_json(copy));
  // refresh_tray may be empty, in which case the tray is left as it is.
  if (app.refresh_tray) app.refresh_tray(app);
}

// Clears the snapshot's view together with the typed view, so readers under the lock never see one
// without the other.
void drop_view(PublishedState& s) {
  s.snapshot.view = nullptr;
  s.view.reset();
}

}  // namespace

void update_timer_state(App& app, const StateChange& change) {
  auto [copy, sequence] = app.timer.state.with([&](PublishedState& s) {
    change(s);
    // Clears the tray look on every change so it is not read against a snapshot it was not made
    // for.
    s.tray_look.reset();
    ++s.sequence;
    // The copy is taken under the lock, so bring_in_step works on a consistent snapshot without
    // holding it.
    return std::pair{clone_timer_snapshot(s.snapshot), s.sequence};
  });
  // Rung after the lock is released, on every change.
  app.timer.tray_wake.notify();
  if (app.ui.is_ui_thread()) {
    bring_in_step(app, copy, sequence);
    return;
  }
  // The copy is moved into the task, so the UI thread does not read the shared state.
  app.ui.post([&app, copy = std::move(copy), sequence] { bring_in_step(app, copy, sequence); });
}

void register_sign_out_item(App& app, SignOutItem item) {
  app.applied.sign_out_item = std::move(item);
}

void publish_update_ready(App& app, std::string version) {
  // Capturing by reference is sound because update_timer_state runs the change before it returns.
  update_timer_state(app, [&](PublishedState& s) { s.snapshot.update = std::move(version); });
}

void publish_default_server(App& app) {
  update_timer_state(app, [&](PublishedState& s) { s.snapshot.server = app.timer.base_url; });
}

void publish_shortcut_problem(App& app, std::string notice) {
  update_timer_state(app,
                     [&](PublishedState& s) { s.snapshot.shortcut.problem = std::move(notice); });
}

void publish_signing_in(App& app, const std::string& server) {
  update_timer_state(app, [&](PublishedState& s) {
    s.snapshot.phase = TimerPhase::signing_in;
    s.snapshot.problem.reset();
    s.snapshot.server = server;
  });
}

void publish_ready(App& app) {
  update_timer_state(app, [](PublishedState& s) {
    s.snapshot.phase = TimerPhase::ready;
    // Going to ready drops the view but keeps any problem.
    drop_view(s);
  });
}

void publish_signed_out(App& app, std::optional<Problem> problem) {
  update_timer_state(app, [&](PublishedState& s) {
    s.snapshot.phase = TimerPhase::signed_out;
    drop_view(s);
    // A nullopt here clears whatever problem was shown.
    s.snapshot.problem = std::move(problem);
  });
}

void publish_problem(App& app, ProblemKind kind, std::string text, bool keep_view) {
  update_timer_state(app, [&](PublishedState& s) {
    s.snapshot.problem = Problem{kind, std::move(text)};
    // Replaces any earlier problem, including a keeping one.
    if (!keep_view) drop_view(s);
  });
}

namespace {

constexpr std::string_view kUnkeptPrefix =
    "Kelpa Timer couldn't keep your sign-in on this computer";
constexpr std::string_view kNotRemovedPrefix =
    "Kelpa Timer couldn't remove your sign-in from this computer";
constexpr std::string_view kAskingPrefix = "Your keyring is asking for its password";
constexpr std::string_view kStartWaitPrefix = "Kelpa Timer is waiting for your keyring";
constexpr std::string_view kStartUnreadPrefix = "Kelpa Timer couldn't take your sign-in";

// Every keeping and start-read problem is of kind offline, which the is_* checks require along
// with the prefix.
Problem keeping_problem(std::string text) { return Problem{ProblemKind::offline, std::move(text)}; }

// Whether a notice is one the popover shows in `phase`: a sign-in not kept while signed in, a
// removal not carried out while signed out, a prompt in either.
bool shown_in(const StoreNotice& notice, TimerPhase phase) {
  switch (notice.kind) {
    case StoreNotice::Kind::unkept:
      return phase == TimerPhase::ready;
    case StoreNotice::Kind::not_removed:
    case StoreNotice::Kind::unrecorded:
      return phase == TimerPhase::signed_out;
    case StoreNotice::Kind::asking:
      return phase != TimerPhase::signing_in;
  }
  // Reached only for a value outside the listed kinds.
  return false;
}

}  // namespace

Problem unkept_sign_in_problem(std::string_view reason) {
  return keeping_problem(std::string(kUnkeptPrefix) + " (" + std::string(reason) +
                         "). It stays signed in while it runs and tries again.");
}

Problem keeping_problem(const StoreNotice& notice, TimerPhase phase) {
  switch (notice.kind) {
    case StoreNotice::Kind::unkept:
      return unkept_sign_in_problem(notice.reason);
    case StoreNotice::Kind::not_removed:
      return keeping_problem(std::string(kNotRemovedPrefix) + " (" + notice.reason +
                             "). It stays signed out and tries again.");
    case StoreNotice::Kind::unrecorded:
      return keeping_problem(std::string(kNotRemovedPrefix) + " (" + notice.reason +
                             "), nor note the sign-out in its own folder (" + notice.record_reason +
                             "). It tries both again while it runs; if neither works before it "
                             "quits, its next start signs you in again.");
    case StoreNotice::Kind::asking:
      break;
  }
  // The asking notice's wording depends on phase: ready asks in order to keep the sign-in, any
  // other phase asks in order to remove it.
  return keeping_problem(
      std::string(kAskingPrefix) +
      (phase == TimerPhase::ready
           ? ", so that Kelpa Timer can keep your sign-in on this computer."
           : ", so that Kelpa Timer can remove your sign-in from this computer."));
}

bool is_keeping_problem(const Problem& problem) {
  return problem.kind == ProblemKind::offline &&
         (problem.text.starts_with(kUnkeptPrefix) || problem.text.starts_with(kNotRemovedPrefix) ||
          problem.text.starts_with(kAskingPrefix));
}

std::optional<Problem> standing_problem(const Timer& timer, TimerPhase phase) {
  // Without a keeper there is never a standing problem.
  if (timer.sign_in_keeper == nullptr) return std::nullopt;
  auto notice = timer.sign_in_keeper->notice();
  if (!notice || !shown_in(*notice, phase)) return std::nullopt;
  return keeping_problem(*notice, phase);
}

void publish_sign_in_keeping(App& app, const std::optional<StoreNotice>& notice) {
  update_timer_state(app, [&](PublishedState& s) {
    auto& problem = s.snapshot.problem;
    // For example, while ready with a server problem of another kind, an unkept notice leaves that
    // problem in place, because neither branch applies.
    const bool ours_or_none = !problem || is_keeping_problem(*problem);
    if (notice && ours_or_none && shown_in(*notice, s.snapshot.phase)) {
      problem = keeping_problem(*notice, s.snapshot.phase);
    } else if (problem && is_keeping_problem(*problem)) {
      problem.reset();
    }
  });
}

// Every case falls through to the unread text only for failed, and only that text carries
// `reason`.
Problem start_read_problem(StartRead read, std::string_view reason) {
  switch (read) {
    case StartRead::waiting:
      return keeping_problem(std::string(kStartWaitPrefix) +
                             " to be unlocked, and takes your sign-in then.");
    case StartRead::asking:
      return keeping_problem(std::string(kAskingPrefix) +
                             ", so that Kelpa Timer can take your sign-in.");
    case StartRead::failed:
      break;
  }
  return keeping_problem(std::string(kStartUnreadPrefix) + " from your keyring (" +
                         std::string(reason) + "). It takes it once the keyring is unlocked.");
}

bool is_start_read_problem(const Problem& problem) {
  return problem.kind == ProblemKind::offline &&
         (problem.text.starts_with(kStartWaitPrefix) ||
          problem.text.starts_with(kStartUnreadPrefix) ||
          (problem.text.starts_with(kAskingPrefix) &&
           problem.text.ends_with("can take your sign-in.")));
}

}  // namespace kelpa::app
