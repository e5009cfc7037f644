/*
 * Tests the command dispatcher: which names it knows, how it rejects malformed keyed arguments
 * before any work, how arguments reach the recorded window operations, and how calls running at
 * the same time behave. Each test builds a CommandFixture. Its invoke returns handled and answered
 * flags with the reply, and its fakes record window calls, emitted states, service requests and
 * clock waits. The local dispatch helper goes through handle_invoke with a promise-backed
 * Responder instead, so a test can wait on answers that arrive later from background tasks.
 * Several tests hold the fake service or the fake clock so that earlier calls stay pending while a
 * later one is checked.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "command_fixture.hpp"
#include "shell/access_control.hpp"
#include "shell/config_files.hpp"
#include "shell/window_labels.hpp"
#include "support/eventually.hpp"
#include "support/time_scale.hpp"

namespace kelpa::commands {
namespace {

using nlohmann::json;
using testing::CommandFixture;
using namespace std::chrono_literals;

// The dispatcher's names must equal the local list followed by the remote list from the commands
// config, in that order, because vectors compare in order. All manifest permissions taken together
// must allow exactly the same names.
TEST(Dispatcher, KnowsExactlyTheNamesOfTheListsAndTheManifest) {
  const auto lists = nlohmann::ordered_json::parse(shell::config_files::commands_json());
  std::vector<std::string> listed = lists["local"].get<std::vector<std::string>>();
  // Remote names are appended after all local ones, so command_names is expected to list the local
  // ones first.
  for (const auto& name : lists["remote"]) listed.push_back(name.get<std::string>());
  const auto names = Dispatcher::command_names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), listed);

  auto manifest = shell::read_manifest(shell::config_files::app_acl_json());
  ASSERT_TRUE(manifest) << manifest.error();
  std::set<std::string> allowed;
  // Each allowed name is collected across every permission; one allowed by two permissions counts
  // once in the set.
  for (const auto& [id, permission] : manifest->permissions)
    allowed.insert(permission.allowed.begin(), permission.allowed.end());
  EXPECT_EQ(allowed, std::set<std::string>(names.begin(), names.end()));
}

// Unknown names are neither handled nor answered, and leave no window call or emitted state. The
// list covers a case change, a plural, an empty name, a trailing space and a plugin-style name.
TEST(Dispatcher, OtherNamesAreNotHandledAndRunNothing) {
  CommandFixture f;
  // {"on": true} would be valid for set_pinned, so the trailing-space variant fails only because
  // of its name.
  for (const char* name : {"Snapshot", "snapshots", "", "set_pinned ", "plugin:event|listen"}) {
    const auto out = f.invoke(name, {{"on", true}});
    EXPECT_FALSE(out.handled) << name;
    EXPECT_FALSE(out.answered) << name;
  }
  EXPECT_TRUE(f.test->window_operations.calls().empty());
  EXPECT_TRUE(f.test->states().empty());
}

// Every keyed argument read with a wrong kind, or missing, fails naming the key and the
// command before the body runs.
TEST(Dispatcher, BadArgumentsNameTheKeyAndTheCommand) {
  // key is the argument the error must quote in backticks, next to the backticked command name.
  struct Case {
    const char* command;
    json args;
    const char* key;
  } cases[] = {
      {"start", json::object(), "target"},
      {"start", {{"target", 5}}, "target"},
      {"start", {{"target", {{"taskId", 7}}}}, "target"},
      {"stop", json::object(), "pause"},
      {"stop", {{"pause", "yes"}}, "pause"},
      {"open_link", {{"url", 1}}, "url"},
      {"set_autostart", {{"on", nullptr}}, "on"},
      {"set_pinned", {{"on", "true"}}, "on"},
      {"set_pinned", json::array({true}), "on"},
      {"set_mini", {{"on", 1}}, "on"},
      {"resize_window", {{"height", "500"}, {"done", true}}, "height"},
      {"resize_window", {{"height", 500}}, "done"},
      {"set_notifications", json::object(), "on"},
      {"show_main", {{"path", nullptr}}, "path"},
      {"set_shortcut", {{"accelerator", 5}}, "accelerator"},
      {"mark_done", {{"id", 1}, {"done", true}}, "id"},
      {"mark_done", {{"id", "a"}}, "done"},
      {"set_todo_time", {{"id", "a"}}, "timeFor"},
      {"add_todo", {{"title", false}}, "title"},
      {"save_note", json::object(), "body"},
      {"move_ticket", {{"id", "a"}, {"to", 3}}, "to"},
      {"search", {{"query", json::array({"a"})}}, "query"},
      {"show_quick_bar", {{"height", "big"}}, "height"},
      {"hide_quick_bar", {{"open", 1}}, "open"},
  };
  // One fixture serves every case, so the checks after the loop prove that no rejected call left a
  // timer request, window call, emitted state or settings change.
  CommandFixture f;
  for (const auto& c : cases) {
    const auto out = f.invoke(c.command, c.args);
    ASSERT_TRUE(out.handled && out.answered) << c.command;
    // A false reply carries the error string; the args are dumped into the failure message to
    // identify the case.
    ASSERT_FALSE(out.reply) << c.command << " " << c.args;
    // The search includes the backticks, e.g. "`target`" and "`start`", so the same word appearing
    // elsewhere in the text does not pass.
    EXPECT_NE(out.reply.error().find("`" + std::string(c.key) + "`"), std::string::npos)
        << out.reply.error();
    EXPECT_NE(out.reply.error().find("`" + std::string(c.command) + "`"), std::string::npos)
        << out.reply.error();
  }
  EXPECT_TRUE(f.timer_requests().empty());
  EXPECT_TRUE(f.test->window_operations.calls().empty());
  EXPECT_TRUE(f.test->states().empty());
  EXPECT_EQ(f.test->timer->settings.copy(), app::Settings{});
}

// recorded is what the window-operation fake saw, and answer is the reply JSON. Numbers are read
// as doubles (500 becomes 500.0) and unknown keys such as extra are dropped. A missing or null
// optional value becomes null, and an array or string payload is read as having no keys.
// set_shortcut without an accelerator falls back to "Alt+Shift+Space".
TEST(Dispatcher, ArgumentsReachTheWindowOperationsAsRead) {
  struct Case {
    const char* command;
    json args;
    const char* operation;
    json recorded;
    json answer;
  } cases[] = {
      {"set_mini", {{"on", true}, {"extra", 1}}, "set_mini", {{"on", true}}, nullptr},
      {"resize_window",
       {{"height", 500}, {"done", true}},
       "resize_window",
       {{"height", 500.0}, {"done", true}},
       500.0},
      {"show_quick_bar",
       {{"height", nullptr}},
       "resize_or_show_quick_bar",
       {{"height", nullptr}},
       nullptr},
      {"show_quick_bar",
       json::object(),
       "resize_or_show_quick_bar",
       {{"height", nullptr}},
       nullptr},
      {"show_quick_bar",
       {{"height", 120}},
       "resize_or_show_quick_bar",
       {{"height", 120.0}},
       nullptr},
      {"hide_quick_bar", {{"open", "/focus"}}, "hide_quick_bar", {{"open", "/focus"}}, nullptr},
      {"hide_quick_bar", json::array(), "hide_quick_bar", {{"open", nullptr}}, nullptr},
      {"hide", "anything", "hide", nullptr, nullptr},
      {"set_shortcut",
       json::object(),
       "register_quick_bar_shortcut",
       {{"accelerator", "Alt+Shift+Space"}},
       "Alt+Shift+Space"},
      {"set_shortcut",
       {{"accelerator", nullptr}},
       "register_quick_bar_shortcut",
       {{"accelerator", "Alt+Shift+Space"}},
       "Alt+Shift+Space"},
  };
  // A fresh fixture per case means calls_of sees only that case's single call.
  for (const auto& c : cases) {
    CommandFixture f;
    const auto out = f.invoke(c.command, c.args);
    ASSERT_TRUE(out.answered && out.reply) << c.command << " " << c.args;
    // The reply is dumped and parsed again so it can be compared with a plain json expectation.
    EXPECT_EQ(json::parse(out.reply->dump()), c.answer) << c.command;
    const auto calls = f.test->window_operations.calls_of(c.operation);
    ASSERT_EQ(calls.size(), 1u) << c.command;
    EXPECT_EQ(calls[0].args, c.recorded) << c.command;
  }
}

// A two-element array goes to commands that read no arguments; each must still answer.
// install_update answers its fixed error, and every other command succeeds.
TEST(Dispatcher, CommandsWithoutArgumentsIgnoreWhatWasSent) {
  CommandFixture f;
  struct Case {
    const char* command;
    std::optional<std::string> error;
  } cases[] = {
      {"snapshot", std::nullopt},      {"cancel_sign_in", std::nullopt},
      {"timer_changed", std::nullopt}, {"quit", std::nullopt},
      {"refresh", std::nullopt},       {"install_update", "No update is ready yet."},
  };
  for (const auto& c : cases) {
    const auto out = f.invoke(c.command, json::array({1, 2}));
    ASSERT_TRUE(out.answered) << c.command;
    if (c.error)
      EXPECT_EQ(out.reply, shell::CommandReply(std::unexpected(*c.error)));
    else
      EXPECT_TRUE(out.reply) << c.command << ": " << out.reply.error();
  }
  // Only one case is quit, so a count of 1 shows it ran exactly once.
  EXPECT_EQ(f.quits, 1);
}

TEST(Dispatcher, SnapshotAnswersThePublishedStateInItsForm) {
  CommandFixture f;
  const auto out = f.invoke("snapshot");
  ASSERT_TRUE(out.reply);
  // The reply must equal the snapshot JSON built from the published state. Its first key being
  // "phase" relies on the reply keeping key order.
  EXPECT_EQ(*out.reply, app::timer_snapshot_json(f.test->timer->state.copy().snapshot));
  EXPECT_EQ(out.reply->begin().key(), "phase");
}

// Hands the call from `window` to the dispatcher and gives the answer to come.
std::future<shell::CommandReply> dispatch(
    CommandFixture& f, const std::string& command, json args = json::object(),
    const std::string& window = std::string(shell::kPopoverLabel)) {
  // The promise is shared so that the Responder copy held by the dispatcher keeps it alive. If
  // that last copy is destroyed without answering, the future throws a broken-promise
  // future_error.
  auto promise = std::make_shared<std::promise<shell::CommandReply>>();
  auto answer = promise->get_future();
  shell::Invocation invocation{
      window, "kelpa-app://localhost/index.html", command, std::move(args),
      shell::Responder([promise](shell::CommandReply r) { promise->set_value(std::move(r)); })};
  // handle_invoke must accept the call at once; the answer itself may arrive later from another
  // thread.
  EXPECT_TRUE(f.dispatcher->handle_invoke(std::move(invocation)));
  return answer;
}

// From two windows: each window's search is its own.
TEST(Dispatcher, TwoSearchesInFlightAreBothAnswered) {
  // Two replies are queued for one path, and the set comparison accepts either order of arrival.
  // The calls come from the popover and from "quick-bar", so neither replaces the other.
  CommandFixture f;
  f.service.enqueue("GET", "/api/v1/timer/search", fake_service::Reply::json(200, {{"hits", 1}}));
  f.service.enqueue("GET", "/api/v1/timer/search", fake_service::Reply::json(200, {{"hits", 2}}));
  auto first = dispatch(f, "search", {{"query", "a"}});
  auto second = dispatch(f, "search", {{"query", "b"}}, "quick-bar");
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  std::set<int> hits{(*a)["hits"].get<int>(), (*b)["hits"].get<int>()};
  EXPECT_EQ(hits, (std::set<int>{1, 2}));
}

// A newer search from the same window takes the place of one still waiting: that one gives up,
// says nothing about the service and is never answered, so no stand-in can pass for an answer
// to its query when the page asks that query again.
TEST(Dispatcher, ANewerSearchFromTheSameWindowTakesThePlaceOfTheOneWaiting) {
  // Different, identical and whitespace-differing queries all replace the waiting search; none is
  // treated as the same request.
  const struct {
    const char* name;
    const char* older;
    const char* newer;
  } cases[] = {
      {"another query", "ke", "kelp"},
      {"the same query again", "abc", "abc"},
      {"the same query with a trailing space", "kelp", "kelp "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    f.service.enqueue("GET", "/api/v1/timer/search", fake_service::Reply::hanging());
    auto older = dispatch(f, "search", {{"query", c.older}});
    // Hanging, not only received: the newer request must not take the hanging reply.
    ASSERT_TRUE(kelpa::testing::eventually([&] { return f.service.hung_count() == 1; }));
    // This reply is queued only after the first request hangs, so only the newer request can
    // receive hits 3.
    f.service.enqueue("GET", "/api/v1/timer/search", fake_service::Reply::json(200, {{"hits", 3}}));
    auto newer = dispatch(f, "search", {{"query", c.newer}});
    ASSERT_EQ(newer.wait_for(kelpa::testing::scaled(20s)), std::future_status::ready);
    EXPECT_EQ(newer.get(), shell::CommandReply(json{{"hits", 3}}));
    // Its task ended without answering: the responder it let go breaks the promise.
    ASSERT_EQ(older.wait_for(kelpa::testing::scaled(20s)), std::future_status::ready);
    EXPECT_THROW(older.get(), std::future_error);
    // The abandoned search must not publish a problem in the snapshot.
    EXPECT_FALSE(f.test->timer->state.copy().snapshot.problem);
    // The held request is let go before the case's fixture is destroyed.
    f.service.release_hung();
  }
}

// A call like one still running is a call of its own: it sends its own request.
TEST(Dispatcher, EveryCallRunsAsItsOwnTask) {
  // In each case a second identical call, sent while the first is still hung, must send its own
  // request, shown by the request count reaching 2.
  const struct {
    const char* command;
    json args;
    const char* method;
    const char* path;
  } cases[] = {
      {"search", {{"query", "kelp"}}, "GET", "/api/v1/timer/search"},
      {"add_todo", {{"title", "Water the kelp"}}, "POST", "/api/v1/timer/today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CommandFixture f;
    f.service.enqueue(c.method, c.path, fake_service::Reply::hanging());
    auto first = dispatch(f, c.command, c.args);
    // The first request reaches the service before the second dispatch, so a count of 2 can only
    // come from the second call.
    ASSERT_TRUE(f.service.wait_for_requests_to(c.method, c.path, 1, 10s));
    auto second = dispatch(f, c.command, c.args);
    EXPECT_TRUE(f.service.wait_for_requests_to(c.method, c.path, 2, 10s));
    f.service.release_hung();
    // A search that was replaced becomes ready with a broken promise, so both futures must still
    // reach ready.
    for (auto* answer : {&first, &second})
      EXPECT_EQ(answer->wait_for(kelpa::testing::scaled(20s)), std::future_status::ready);
  }
}

// A second sign-in while one waits for the browser answers null at once.
TEST(Dispatcher, ASecondSignInAnswersAtOnce) {
  // The fixture is built with false here, unlike the other tests.
  CommandFixture f(false);
  f.test->clock.hold_waits(true);  // the first waits for the browser until it is cancelled
  auto first = dispatch(f, "sign_in");
  ASSERT_TRUE(f.test->await_window_call("open_external_link"));
  auto second = dispatch(f, "sign_in");
  ASSERT_EQ(second.wait_for(kelpa::testing::scaled(10s)), std::future_status::ready);
  // The second sign-in answers null at once while the first stays pending.
  EXPECT_EQ(second.get(), shell::CommandReply(nullptr));
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(f.invoke("cancel_sign_in").answered);
  ASSERT_EQ(first.wait_for(kelpa::testing::scaled(20s)), std::future_status::ready);
  // Only one client is registered with the service, so the second sign-in registered nothing.
  EXPECT_EQ(f.service.registered_clients().size(), 1u);
}

// The install runs off the calling (UI) thread, so the popover stays live while a package
// unpacks; the answer comes once the install is over.
TEST(Dispatcher, InstallUpdateAnswersWhenDoneWithoutHoldingTheCaller) {
  CommandFixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The dispatcher is replaced with one whose install hook blocks on released and then fails with
  // a fixed message. The first hooks member is left empty.
  f.dispatcher = std::make_unique<Dispatcher>(
      f.app(), CommandHooks{{}, [released]() -> std::expected<void, std::string> {
                              released.wait();
                              return std::unexpected(std::string("Kelpa Timer couldn't update: x"));
                            }});
  // Dispatching from another thread keeps a blocking dispatch from hanging the test. Returning
  // within 5 scaled seconds shows the hand-off did not wait for the install.
  auto handing = std::async(std::launch::async, [&] { return dispatch(f, "install_update"); });
  const bool handed = handing.wait_for(kelpa::testing::scaled(5s)) == std::future_status::ready;
  // The hook is released before the assert, so its thread ends even when the assert fails.
  release.set_value();
  ASSERT_TRUE(handed) << "the caller waited for the install";
  auto answer = handing.get();
  ASSERT_EQ(answer.wait_for(kelpa::testing::scaled(10s)), std::future_status::ready);
  // The install's error comes back unchanged as the command's error.
  EXPECT_EQ(answer.get(),
            shell::CommandReply(std::unexpected(std::string("Kelpa Timer couldn't update: x"))));
}

TEST(Dispatcher, AFifthCommandIsAnsweredWhileFourWait) {
  CommandFixture f;
  // A published view with a running entry gives stop something to stop, so each stop sends a
  // DELETE.
  f.publish_view(json::parse(R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":0,"rate":1},
      "dayEnds":"2026-03-02T23:00:00Z","running":{"entryId":"e","clock":{"ms":0,"rate":1}}})"));
  // Every stop's first attempt gets no answer in time; each then sleeps before its retry, on a
  // clock that stands still.
  fake_service::Reply late = fake_service::Reply::json(200, json::object());
  // A delay of three client time limits makes every first DELETE time out.
  late.delay = testing::kClientTimeLimit * 3;
  f.service.set_reply("DELETE", "/api/v1/timer", late);
  f.test->clock.hold_waits(true);
  std::vector<std::future<shell::CommandReply>> stops;
  for (bool pause : {false, true}) stops.push_back(dispatch(f, "stop", {{"pause", pause}}));
  // Both stops must be sleeping on the held clock before refresh is sent.
  ASSERT_TRUE(f.test->clock.await_waiting(2));

  auto refresh = dispatch(f, "refresh");
  ASSERT_EQ(refresh.wait_for(kelpa::testing::scaled(std::chrono::seconds(20))),
            std::future_status::ready);
  EXPECT_EQ(refresh.get(), shell::CommandReply(nullptr));
  // With zero wait, each stop must still be pending after refresh was answered.
  for (auto& stop : stops)
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

}  // namespace
}  // namespace kelpa::commands
