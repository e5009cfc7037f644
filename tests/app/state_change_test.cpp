/*
 * Checks the publish helpers that change the timer's PublishedState. As the tests show, each call
 * changes only its own snapshot fields, clears the cached tray look, emits one state JSON equal to
 * timer_snapshot_json of the new snapshot, and then refreshes the tray. The "Sign out" tray item
 * follows the ready phase and is touched only when that phase begins or ends. A publish from a
 * non-UI thread changes the state at once but is emitted on the UI thread later, where a posted
 * copy older than one already emitted is dropped.
 */
#include "app/state_change.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/test_app/test_app.hpp"
#include "util/json.hpp"

namespace kelpa::app {
namespace {

using kelpa::testing::TestApp;
using nlohmann::ordered_json;

// Raw view JSON put in the snapshot; give_typed_view parses the same value with read_timer_view,
// so the raw and typed views agree.
const nlohmann::json kRawView = nlohmann::json::parse(
    R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":600,"rate":1},"dayEnds":"2026-03-02T23:00:00Z"})");

// Every snapshot field a helper may touch starts set, with a non-default server and an offline
// problem, so a change or a kept value is visible in each case.
TimerInit signed_in_with_view() {
  TimerInit init = kelpa::testing::default_timer_init();
  init.snapshot.phase = TimerPhase::ready;
  init.snapshot.server = "https://eu.kelpa.work";
  init.snapshot.view = kRawView;
  init.snapshot.received_at = 1234;
  init.snapshot.problem =
      Problem{ProblemKind::offline, "Kelpa couldn't answer just now. Trying again soon."};
  return init;
}

// Sets a typed view and a cached tray look, so a test can see which helpers drop the typed view
// and that every change clears the tray look.
void give_typed_view(TestApp& t) {
  t.timer->state.with([](PublishedState& s) {
    s.view = *read_timer_view(kRawView);
    s.tray_look = TrayLook{"Kelpa Timer", std::nullopt, std::nullopt, false, false, false};
  });
}

// Builds the tray with its "Sign out" item as start-up does, and registers the item.
void build_tray(TestApp& t, bool signed_in) {
  platform::TrayDefinition definition;
  definition.id = "timer";
  definition.tooltip = "Kelpa Timer";
  definition.menu = {{"open_main", "Open Kelpa", true},
                     {"open", "Open Kelpa Timer", true},
                     platform::TrayMenuItem::separator(),
                     {"sign_out", "Sign out", signed_in},
                     {"quit", "Quit Kelpa Timer", true}};
  ASSERT_TRUE(t.tray.build(std::move(definition)));
  // Registers the item with the same enabled state the tray was built with, so a later publish
  // knows whether the item already matches the phase.
  register_sign_out_item(t.app, SignOutItem{"sign_out", signed_in});
  // Clearing the fake tray's calls leaves only the calls made by the publishing under test to be
  // counted.
  t.tray.clear_calls();
}

// For each helper, expected_change is applied to a copy of the snapshot taken before publishing,
// and view_kept says whether the typed view survives. For example, signing in clears the problem
// but keeps the view, while publish_ready nulls the view and keeps the problem.
TEST(StateChange, EachHelperChangesExactlyItsFields) {
  struct Case {
    const char* name;
    std::function<void(App&)> publish;
    std::function<void(TimerSnapshot&)> expected_change;
    bool view_kept;
  } cases[] = {
      {"update ready", [](App& a) { publish_update_ready(a, "0.5.0"); },
       [](TimerSnapshot& s) { s.update = "0.5.0"; }, true},
      {"default server", [](App& a) { publish_default_server(a); },
       [](TimerSnapshot& s) { s.server = "https://kelpa.work"; }, true},
      {"shortcut problem", [](App& a) { publish_shortcut_problem(a, "taken"); },
       [](TimerSnapshot& s) { s.shortcut.problem = "taken"; }, true},
      {"signing in keeps view and receivedAt",
       [](App& a) { publish_signing_in(a, "https://other.kelpa.work"); },
       [](TimerSnapshot& s) {
         s.phase = TimerPhase::signing_in;
         s.problem.reset();
         s.server = "https://other.kelpa.work";
       },
       true},
      {"ready drops the view, keeps problem and receivedAt", [](App& a) { publish_ready(a); },
       [](TimerSnapshot& s) { s.view = nullptr; }, false},
      {"signed out with a problem",
       [](App& a) {
         publish_signed_out(a, Problem{ProblemKind::ended, "Your sign-in ended."});
       },
       [](TimerSnapshot& s) {
         s.phase = TimerPhase::signed_out;
         s.view = nullptr;
         s.problem = Problem{ProblemKind::ended, "Your sign-in ended."};
       },
       false},
      {"signed out without a problem", [](App& a) { publish_signed_out(a, std::nullopt); },
       [](TimerSnapshot& s) {
         s.phase = TimerPhase::signed_out;
         s.view = nullptr;
         s.problem.reset();
       },
       false},
      {"problem dropping the view",
       [](App& a) { publish_problem(a, ProblemKind::plan, "No Time.", false); },
       [](TimerSnapshot& s) {
         s.problem = Problem{ProblemKind::plan, "No Time."};
         s.view = nullptr;
       },
       false},
      {"problem keeping the view",
       [](App& a) { publish_problem(a, ProblemKind::offline, "Later.", true); },
       [](TimerSnapshot& s) {
         s.problem = Problem{ProblemKind::offline, "Later."};
       },
       true},
  };
  // A fresh TestApp per case keeps one case's emissions and state from reaching the next.
  for (const auto& c : cases) {
    TestApp t(signed_in_with_view());
    give_typed_view(t);
    TimerSnapshot expected = t.timer->state.copy().snapshot;
    c.expected_change(expected);

    c.publish(t.app);

    const PublishedState now = t.timer->state.copy();
    EXPECT_EQ(now.snapshot, expected) << c.name;
    EXPECT_EQ(now.view.has_value(), c.view_kept) << c.name;
    EXPECT_FALSE(now.tray_look) << c.name << ": every change clears the cached tray look";
    const auto states = t.states();
    // Exactly one emission per helper call, and its JSON must match the expected snapshot, not
    // merely the new state.
    ASSERT_EQ(states.size(), 1u) << c.name;
    EXPECT_EQ(states[0], timer_snapshot_json(expected)) << c.name;
  }
}

// publish_default_server leaves the phase ready and makes no set_item_enabled call. The sign-out
// disables the item with one call. Signing in and an update keep it disabled with no call, and
// ready enables it again, making the count 2.
TEST(StateChange, SignOutPublishesTwiceAndOnlyThePhaseChangeTouchesTheItem) {
  TestApp t(signed_in_with_view());
  build_tray(t, true);

  publish_default_server(t.app);
  EXPECT_EQ(t.tray.count("set_item_enabled"), 0u);
  publish_signed_out(t.app, std::nullopt);

  const auto states = t.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["phase"], "ready");
  EXPECT_EQ(states[0]["server"], "https://kelpa.work");
  EXPECT_EQ(states[1]["phase"], "signedOut");
  EXPECT_TRUE(states[1]["view"].is_null());
  EXPECT_EQ(t.tray.calls("set_item_enabled"),
            (std::vector<fake_platform::Call>{{"set_item_enabled", {"sign_out", "false"}}}));
  EXPECT_EQ(t.tray.item_enabled("sign_out"), false);

  publish_signing_in(t.app, "https://kelpa.work");
  publish_update_ready(t.app, "0.5.0");
  EXPECT_EQ(t.tray.count("set_item_enabled"), 1u) << "signing in keeps the item disabled";
  publish_ready(t.app);
  EXPECT_EQ(t.tray.item_enabled("sign_out"), true);
  EXPECT_EQ(t.tray.count("set_item_enabled"), 2u);
}

// An update that changes nothing still emits and refreshes the tray. At the second refresh two
// states are already emitted, so the refresh comes after the emission.
TEST(StateChange, EveryCallEmitsEvenWithoutAChangeAndFailuresAreIgnored) {
  TestApp t;
  int tray_refreshes = 0;
  std::size_t states_at_refresh = 0;
  t.app.refresh_tray = [&](App&) {
    ++tray_refreshes;
    states_at_refresh = t.states().size();
  };
  update_timer_state(t.app, [](PublishedState&) {});
  update_timer_state(t.app, [](PublishedState&) {});
  EXPECT_EQ(t.states().size(), 2u);
  EXPECT_EQ(tray_refreshes, 2);
  EXPECT_EQ(states_at_refresh, 2u) << "the tray follows the emission";

  // With emitting made to fail and no sign-out item registered, publish_ready still changes the
  // phase and refreshes the tray, without failing.
  t.events.fail("emit_all", "no web view");
  publish_ready(t.app);  // no tray item registered either
  EXPECT_EQ(tray_refreshes, 3);
  EXPECT_EQ(t.timer->state.copy().snapshot.phase, TimerPhase::ready);
}

// The publisher thread is joined before the checks, so the missing emission shows that it waits
// for run_ui, not that the thread is still running.
TEST(StateChange, FromATaskTheEventWaitsForTheUiThread) {
  TestApp t;
  build_tray(t, false);
  std::jthread([&] { publish_ready(t.app); }).join();
  EXPECT_TRUE(t.states().empty()) << "nothing reaches the views off the UI thread";
  EXPECT_EQ(t.timer->state.copy().snapshot.phase, TimerPhase::ready)
      << "the state itself changed at once";
  t.run_ui();
  ASSERT_EQ(t.states().size(), 1u);
  EXPECT_EQ(t.states()[0]["phase"], "ready");
  EXPECT_EQ(t.tray.item_enabled("sign_out"), true);
}

// Ready is posted from another thread, then signed_out is applied on the UI thread. When run_ui
// later runs the posted ready, it is dropped, so only signedOut is emitted and the disabled item
// is never touched.
TEST(StateChange, AnOlderCopyNeverOverwritesANewerOne) {
  TestApp t;
  build_tray(t, false);
  std::jthread([&] { publish_ready(t.app); }).join();  // posted, not yet applied
  publish_signed_out(t.app, std::nullopt);             // applied at once on the UI thread
  t.run_ui();
  const auto states = t.states();
  ASSERT_EQ(states.size(), 1u) << "the older copy is dropped";
  EXPECT_EQ(states[0]["phase"], "signedOut");
  EXPECT_EQ(t.tray.item_enabled("sign_out"), false);
  EXPECT_EQ(t.tray.count("set_item_enabled"), 0u);
}

// Four threads publish 200 times each. (p + i) % 4 makes each thread start on a different helper,
// so all helpers interleave.
TEST(StateChange, ManyPublishersEndWithTheFinalStateEmittedLast) {
  TestApp t;
  build_tray(t, false);
  std::atomic<int> running{4};
  std::vector<std::jthread> publishers;
  for (int p = 0; p < 4; ++p) {
    publishers.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) {
        switch ((p + i) % 4) {
          case 0:
            publish_ready(t.app);
            break;
          case 1:
            publish_signed_out(t.app, std::nullopt);
            break;
          case 2:
            publish_signing_in(t.app, "https://kelpa.work");
            break;
          default:
            publish_update_ready(t.app, std::to_string(p * 1000 + i));
            break;
        }
      }
      --running;
    });
  }
  // The UI thread works while they publish.
  ASSERT_TRUE(
      testing::eventually([&] { return running == 0; },
                          {.pause = std::chrono::milliseconds(0), .pump = [&] { t.run_ui(); }}));
  // Clearing the jthreads joins them. The run_ui after it applies anything posted after the last
  // pump.
  publishers.clear();
  t.run_ui();

  const TimerSnapshot final_state = t.timer->state.copy().snapshot;
  const auto states = t.states();
  ASSERT_FALSE(states.empty());
  // Whatever the interleaving, the last emission must match the final state, and the item must be
  // enabled exactly when that state is ready.
  EXPECT_EQ(states.back(), timer_snapshot_json(final_state));
  EXPECT_EQ(t.tray.item_enabled("sign_out"), final_state.phase == TimerPhase::ready);
}

TEST(StateChange, ReadBaseUrlIsThePublishedServer) {
  TestApp t(signed_in_with_view());
  // read_base_url reads the published snapshot's server, so it follows publish_default_server at
  // once.
  EXPECT_EQ(read_base_url(*t.timer), "https://eu.kelpa.work");
  publish_default_server(t.app);
  EXPECT_EQ(read_base_url(*t.timer), "https://kelpa.work");
}

}  // namespace
}  // namespace kelpa::app
