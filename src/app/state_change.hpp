#pragma once
// The one way to change the published state. Each change is made and copied under the
// `state` lock with a new sequence number; the "Sign out" item, the "timer://state" event and
// the tray are then brought in step on the UI thread, in sequence order, never with a lock
// held, and an older copy never overwrites a newer one.

#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/sign_in_keeper.hpp"
#include "app/timer.hpp"
#include "app/timer_snapshot.hpp"

namespace kelpa::app {

inline constexpr std::string_view kStateEvent = "timer://state";

// Edits the snapshot (and, where a caller is allowed to, the typed view) in place. Runs
// under the `state` lock: field assignments only, no waiting, no I/O, no other lock.
using StateChange = std::function<void(PublishedState&)>;

// Any thread. On the UI thread the event is emitted before this returns; from another thread
// it is posted to the UI thread, ahead of anything that thread posts afterwards.
void update_timer_state(App& app, const StateChange& change);

void publish_update_ready(App& app, std::string version);
void publish_default_server(App& app);
void publish_shortcut_problem(App& app, std::string notice);
void publish_signing_in(App& app, const std::string& server);
void publish_ready(App& app);
void publish_signed_out(App& app, std::optional<Problem> problem);
void publish_problem(App& app, ProblemKind kind, std::string text, bool keep_view);

// The problem that says the credential store could not keep the sign-in.
Problem unkept_sign_in_problem(std::string_view reason);
// What the popover says for a notice of the sign-in's keeper in `phase`, and whether a problem
// is one of those.
Problem keeping_problem(const StoreNotice& notice, TimerPhase phase);
bool is_keeping_problem(const Problem& problem);
// The problem a good timer reply (or a sign-out) leaves standing: the keeper's, or none.
std::optional<Problem> standing_problem(const Timer& timer, TimerPhase phase = TimerPhase::ready);
// Shows the keeper's notice where it belongs (a sign-in not kept while signed in, a removal not
// carried out while signed out, a prompt in either) and takes it away once there is none. A
// problem of another kind stays; a good reply brings this one back in its place.
void publish_sign_in_keeping(App& app, const std::optional<StoreNotice>& notice);

// The stored sign-in read at start: still waiting for a locked keyring, its prompt shown, or
// the read failed (`reason`).
enum class StartRead { waiting, asking, failed };
Problem start_read_problem(StartRead read, std::string_view reason = {});
bool is_start_read_problem(const Problem& problem);

// UI thread, once the tray is built. From then on every publication enables the item exactly
// while the phase is "ready".
void register_sign_out_item(App& app, SignOutItem item);

}  // namespace kelpa::app
