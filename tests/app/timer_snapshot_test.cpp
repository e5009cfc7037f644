/*
 * Checks the snapshot writers: serialize_timer_snapshot must emit fourteen keys in a fixed order,
 * with set values and defaults. Its text must equal timer_snapshot_json written by the ordered
 * writer. The enum text functions map each value to its camel-case word, and invalid UTF-8 in a
 * string must still give parseable text.
 */
#include "app/timer_snapshot.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace kelpa::app {
namespace {

// Defaults: signedOut, null view and problem, receivedAt 0, autostart off, pinned, mini and
// notifications on, and the Alt+Shift+Space shortcut; platform reads linux without being set.
TEST(TimerSnapshot, FreshSnapshotWritesAllFourteenKeysInOrder) {
  TimerSnapshot s;
  s.server = "https://kelpa.work";
  s.version = "0.4.0";
  EXPECT_EQ(
      serialize_timer_snapshot(s),
      R"({"phase":"signedOut","view":null,"receivedAt":0,"problem":null,"server":"https://kelpa.work",)"
      R"("autostart":false,"pinned":true,"mini":true,"notifications":true,"look":null,"version":"0.4.0",)"
      R"("platform":"linux","update":null,"shortcut":{"accelerator":"Alt+Shift+Space","problem":null}})");
}

TEST(TimerSnapshot, FilledSnapshotAndBothWritersAgree) {
  TimerSnapshot s;
  s.phase = TimerPhase::ready;
  s.view = *util::parse_json(R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":1.5,"rate":1}})");
  // A negative arrival time is written as it is.
  s.received_at = -42;
  s.problem = Problem{ProblemKind::sign_in, "Sign in \"again\"."};
  s.server = "http://127.0.0.1:8080";
  s.autostart = true;
  s.pinned = false;
  s.mini = false;
  s.notifications = false;
  s.look = *util::parse_json(R"({"theme":"dark"})");
  s.version = "0.4.0";
  s.update = "0.5.0";
  s.shortcut = {
      "Ctrl+K",
      "Kelpa Timer couldn't use Ctrl+K for the quick bar (taken). Pick another shortcut."};
  const std::string text = serialize_timer_snapshot(s);
  EXPECT_EQ(
      text,
      R"({"phase":"ready","view":{"asOf":"2026-03-02T09:00:00Z","today":{"ms":1.5,"rate":1}},)"
      R"("receivedAt":-42,"problem":{"kind":"signIn","text":"Sign in \"again\"."},)"
      R"("server":"http://127.0.0.1:8080","autostart":true,"pinned":false,"mini":false,)"
      R"("notifications":false,"look":{"theme":"dark"},"version":"0.4.0","platform":"linux",)"
      R"("update":"0.5.0","shortcut":{"accelerator":"Ctrl+K","problem":)"
      R"("Kelpa Timer couldn't use Ctrl+K for the quick bar (taken). Pick another shortcut."}})");
  // The two writers must produce the same bytes.
  EXPECT_EQ(util::write_json_ordered(timer_snapshot_json(s)), text);
}

TEST(TimerSnapshot, EnumerationTexts) {
  EXPECT_EQ(timer_phase_text(TimerPhase::signed_out), "signedOut");
  EXPECT_EQ(timer_phase_text(TimerPhase::signing_in), "signingIn");
  EXPECT_EQ(timer_phase_text(TimerPhase::ready), "ready");
  const std::pair<ProblemKind, std::string_view> kinds[] = {{ProblemKind::plan, "plan"},
                                                            {ProblemKind::closed, "closed"},
                                                            {ProblemKind::offline, "offline"},
                                                            {ProblemKind::ended, "ended"},
                                                            {ProblemKind::sign_in, "signIn"}};
  for (const auto& [kind, text] : kinds) EXPECT_EQ(problem_kind_text(kind), text);
}

TEST(TimerSnapshot, TextThatIsNotUtf8NeverBreaksTheWriter) {
  TimerSnapshot s;
  s.server = std::string("https://\xff.example");
  EXPECT_NO_THROW((void)serialize_timer_snapshot(s));
  // The test requires only that writing doesn't throw and that the result parses, not any
  // particular handling of the byte.
  EXPECT_TRUE(util::parse_json(serialize_timer_snapshot(s)));
}

}  // namespace
}  // namespace kelpa::app
