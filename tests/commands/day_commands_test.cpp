/*
 * Runs each day-changing command through CommandFixture against the fake service and checks three
 * things: the reply for each status and error code, the exact body sent, and which timer requests
 * follow. Each case gets a fresh fixture, so enqueued replies and recorded requests never carry
 * over between cases. A reply from the service is always followed by exactly one GET of the timer
 * view. A request the client gave up on is followed by none, and its error becomes the published
 * problem.
 */
#include "commands/day_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace kelpa::commands {
namespace {

using fake_service::Reply;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::CommandFixture;

// This is the text for a failure that carries no usable error code. For example, answered(403)
// gives "Kelpa answered 403. Try again in a moment."
std::string answered(int status) {
  return "Kelpa answered " + std::to_string(status) + ". Try again in a moment.";
}

// Each reply of the service, for one command: the answer, and always exactly one view read after
// it.
TEST(DayChangingCommands, OutcomesByStatusAndErrorCode) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    const char* method;
    const char* path;
    Reply reply;
    // The reply is either an ordered_json value on success or an unexpected string holding the
    // text shown.
    shell::CommandReply answer;
  } cases[] = {
      {"mark_done 204",
       "mark_done",
       {{"id", "d1"}, {"done", true}},
       "PATCH",
       "/api/v1/timer/today",
       Reply::empty(204),
       ordered_json(nullptr)},
      {"2xx with an error string",
       "add_todo",
       {{"title", "x"}},
       "POST",
       "/api/v1/timer/today",
       Reply::json(201, {{"error", "ignored"}}),
       ordered_json(nullptr)},
      {"403 empty",
       "add_todo",
       {{"title", "x"}},
       "POST",
       "/api/v1/timer/today",
       Reply::empty(403),
       std::unexpected(answered(403))},
      {"403 other code",
       "add_todo",
       {{"title", "x"}},
       "POST",
       "/api/v1/timer/today",
       Reply::json(403, {{"error", "read_only"}}),
       std::unexpected(std::string("read_only"))},
      {"422 needs_evidence add",
       "add_todo",
       {{"title", "x"}},
       "POST",
       "/api/v1/timer/today",
       Reply::json(422, {{"error", "needs_evidence"}}),
       ordered_json(nullptr)},
      {"422 other code",
       "add_todo",
       {{"title", "x"}},
       "POST",
       "/api/v1/timer/today",
       Reply::json(422, {{"error", "too_long"}}),
       std::unexpected(std::string("too_long"))},
      {"422 without code",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::empty(422),
       std::unexpected(answered(422))},
      {"500 empty error",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(500, {{"error", ""}}),
       std::unexpected(answered(500))},
      {"500 numeric error",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(500, {{"error", 12}}),
       std::unexpected(answered(500))},
      {"save_note id",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(201, {{"id", "n7"}}),
       ordered_json("n7")},
      {"save_note numeric id",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(201, {{"id", 7}}),
       ordered_json("")},
      {"save_note needs_evidence",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(422, {{"error", "needs_evidence"}, {"id", "n8"}}),
       ordered_json("n8")},
      {"save_note array body",
       "save_note",
       {{"body", "x"}},
       "POST",
       "/api/v1/timer/notes",
       Reply::json(200, json::array({1})),
       ordered_json("")},
      {"move_ticket moved",
       "move_ticket",
       {{"id", "T-1"}, {"to", "done"}},
       "POST",
       "/api/v1/timer/move",
       Reply::json(200, json::object()),
       ordered_json("moved")},
      {"move_ticket 422 without code",
       "move_ticket",
       {{"id", "T-1"}, {"to", "done"}},
       "POST",
       "/api/v1/timer/move",
       Reply::empty(422),
       std::unexpected(answered(422))},
  };
  // Only one reply is enqueued per case, so the view read that follows is answered by the fake
  // service's default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    f.service.enqueue(c.method, c.path, c.reply);
    const auto out = f.invoke(c.command, c.args);
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.reply, c.answer);
    EXPECT_EQ(f.timer_requests(), (std::vector<std::string>{std::string(c.method) + " " + c.path,
                                                            "GET /api/v1/timer"}));
    // A move that succeeds, or fails without needs_evidence, must not open the main window.
    if (std::string_view(c.command) == "move_ticket") {
      EXPECT_TRUE(f.test->window_operations.calls_of("open_main_path").empty());
    }
  }
}

// The fields are sent with their keys sorted and their values untouched. move_ticket renames id
// and to as taskId and status, which puts status first.
TEST(DayChangingCommands, BodiesAreSortedAndPassedOnUnchanged) {
  struct Case {
    const char* command;
    json args;
    const char* body;
  } cases[] = {
      {"mark_done", {{"id", ""}, {"done", false}}, R"({"done":false,"id":""})"},
      {"set_todo_time", {{"id", "d1"}, {"timeFor", nullptr}}, R"({"id":"d1","timeFor":null})"},
      {"set_todo_time",
       {{"id", "d1"},
        {"timeFor", {{"kind", "activity"}, {"activityId", "a"}, {"projectId", nullptr}}}},
       R"({"id":"d1","timeFor":{"activityId":"a","kind":"activity","projectId":null}})"},
      {"add_todo", {{"title", "  spaced  "}}, R"({"title":"  spaced  "})"},
      {"save_note", {{"body", ""}}, R"({"body":""})"},
      {"move_ticket",
       {{"id", "T-1"}, {"to", "In review"}},
       R"({"status":"In review","taskId":"T-1"})"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    (void)f.invoke(c.command, c.args);
    ASSERT_FALSE(f.service.requests().empty());
    const auto first = f.service.requests().front();
    EXPECT_EQ(first.body, c.body) << c.command;
  }
}

TEST(DayChangingCommands, InsufficientScopeAsksToSignInAgainAndKeepsTheView) {
  CommandFixture f;
  (void)f.invoke("refresh");
  f.service.enqueue("POST", "/api/v1/timer/today",
                    Reply::json(403, {{"error", "insufficient_scope"}}));
  const auto out = f.invoke("add_todo", {{"title", "x"}});
  EXPECT_EQ(out.reply, shell::CommandReply(std::unexpected(std::string(kDayScopeText))));
  const auto state = f.test->timer->state.copy();
  EXPECT_EQ(state.snapshot.problem,
            (app::Problem{app::ProblemKind::sign_in, std::string(kDayScopeText)}));
  EXPECT_FALSE(state.snapshot.view.is_null());
  // There are three timer requests: the refresh's GET, the POST, and the one view read after the
  // POST.
  EXPECT_EQ(f.timer_requests().size(), 3u);
}

TEST(DayChangingCommands, NeedsEvidenceMoveOpensTheMainWindow) {
  CommandFixture f;
  f.service.enqueue("POST", "/api/v1/timer/move", Reply::json(422, {{"error", "needs_evidence"}}));
  const auto out = f.invoke("move_ticket", {{"id", "T 1"}, {"to", "QA & review"}});
  EXPECT_EQ(out.reply, shell::CommandReply(ordered_json("opened")));
  const auto calls = f.test->window_operations.calls_of("open_main_path");
  ASSERT_EQ(calls.size(), 1u);
  // The path and target are form-encoded into the query: the space in "T 1" becomes "+" and "&"
  // becomes "%26".
  EXPECT_EQ(calls[0].args, json({{"path", "/focus?move=T+1&to=QA+%26+review"}}));
}

TEST(DayChangingCommands, NoAnswerMeansNoViewRead) {
  struct Case {
    const char* command;
    const char* method;
    const char* path;
  } cases[] = {
      {"mark_done", "PATCH", "/api/v1/timer/today"},
      {"set_todo_time", "PATCH", "/api/v1/timer/today"},
      {"add_todo", "POST", "/api/v1/timer/today"},
      {"save_note", "POST", "/api/v1/timer/notes"},
      {"move_ticket", "POST", "/api/v1/timer/move"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    // Answered only after the client gave up: a connection failure.
    Reply late = Reply::empty(200);
    // At three times the 1000 ms limit, the reply arrives at 3000 ms, long after the client has
    // given up.
    late.delay = testing::kClientTimeLimit * 3;
    f.service.enqueue(c.method, c.path, late);
    // One argument object carries the fields of every command, so the same arguments serve each
    // case.
    const auto out = f.invoke(c.command, {{"id", "d"},
                                          {"done", true},
                                          {"title", "t"},
                                          {"body", "b"},
                                          {"to", "x"},
                                          {"timeFor", nullptr}});
    ASSERT_FALSE(out.reply) << c.command;
    // The failure text that was answered is also what the published problem says.
    EXPECT_EQ(f.test->timer->state.copy().snapshot.problem->text, out.reply.error()) << c.command;
    EXPECT_EQ(f.timer_requests(), (std::vector<std::string>{std::string(c.method) + " " + c.path}))
        << c.command;
  }
}

}  // namespace
}  // namespace kelpa::commands
