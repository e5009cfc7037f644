/*
 * Tests the settings-facing commands: the quick-bar shortcut, open at login, the pinned and
 * notification toggles, the link and page gates, the notices file and timer wake-ups. Each test
 * checks the reply together with the calls recorded by the fake window operations, autostart or
 * opener, the stored settings and the published snapshot. The shortcut tests follow registration
 * order: the new accelerator is tried first, and on failure the previous one is registered again.
 * A fake that answers later lets the tests show that nothing is stored or published before the
 * desktop has answered. Registrations replaced while pending must not disturb the newer one.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "app/state_change.hpp"
#include "command_fixture.hpp"
#include "shell/window_labels.hpp"

namespace kelpa::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::CommandFixture;
using Calls = std::vector<std::string>;

// Returns the accelerators passed to register_quick_bar_shortcut, in call order.
Calls accelerators_registered(CommandFixture& f) {
  Calls out;
  for (const auto& call : f.test->window_operations.calls_of("register_quick_bar_shortcut"))
    out.push_back(call.args["accelerator"].get<std::string>());
  return out;
}

app::ShortcutStatus published_shortcut(CommandFixture& f) {
  return f.test->timer->state.copy().snapshot.shortcut;
}

// Input is trimmed, including the ideographic space U+3000, and blank or null input falls back to
// "Alt+Shift+Space". The fallback spelled exactly is stored as nothing, while "alt+shift+space"
// differs in case and is stored as given.
TEST(SetShortcut, SuccessStoresAndPublishesTheTrimmedAccelerator) {
  struct Case {
    json given;
    const char* used;
    std::optional<std::string> stored;
  } cases[] = {
      {"  Ctrl+Alt+K\u3000", "Ctrl+Alt+K", "Ctrl+Alt+K"},
      {"   ", "Alt+Shift+Space", std::nullopt},
      {nullptr, "Alt+Shift+Space", std::nullopt},
      {"Alt+Shift+Space", "Alt+Shift+Space", std::nullopt},
      {"alt+shift+space", "alt+shift+space", "alt+shift+space"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    // Ctrl+Q is stored first so each case shows it replaced or cleared.
    f.test->timer->settings.with([](app::Settings& s) { s.shortcut = "Ctrl+Q"; });
    const auto out = f.invoke("set_shortcut", {{"accelerator", c.given}});
    EXPECT_EQ(out.reply, shell::CommandReply(ordered_json(c.used))) << c.given;
    EXPECT_EQ(accelerators_registered(f), Calls{c.used});
    EXPECT_EQ(f.test->timer->settings.copy().shortcut, c.stored) << c.given;
    EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{c.used, std::nullopt}));
  }
}

// A refused Ctrl+K is answered with its problem, and Ctrl+Q is registered again. Ctrl+Q is
// published, carrying its own problem only if it fails too, and the stored value stays Ctrl+Q.
TEST(SetShortcut, FailureRegistersThePreviousAgainAndPublishesIt) {
  const std::string problem_k =
      "Kelpa Timer couldn't use Ctrl+K for the quick bar (taken). Pick another shortcut.";
  const std::string problem_q =
      "Kelpa Timer couldn't use Ctrl+Q for the quick bar (taken too). Pick another shortcut.";
  for (bool previous_fails : {false, true}) {
    CommandFixture f;
    app::update_timer_state(f.app(), [](app::PublishedState& s) {
      s.snapshot.shortcut = {"Ctrl+Q", std::nullopt};
    });
    f.test->timer->settings.with([](app::Settings& s) { s.shortcut = "Ctrl+Q"; });
    f.test->window_operations.fail_shortcut("Ctrl+K", problem_k);
    if (previous_fails) f.test->window_operations.fail_shortcut("Ctrl+Q", problem_q);
    const auto out = f.invoke("set_shortcut", {{"accelerator", "Ctrl+K"}});
    EXPECT_EQ(out.reply, shell::CommandReply(std::unexpected(problem_k)));
    EXPECT_EQ(accelerators_registered(f), (Calls{"Ctrl+K", "Ctrl+Q"}));
    EXPECT_EQ(
        published_shortcut(f),
        (app::ShortcutStatus{"Ctrl+Q", previous_fails ? std::optional(problem_q) : std::nullopt}));
    EXPECT_EQ(f.test->timer->settings.copy().shortcut, "Ctrl+Q");
  }
}

// A desktop that answers a registration later (it may ask the user first): the command answers,
// stores and publishes only once the desktop said how the binding went.
TEST(SetShortcut, AnswersWithTheBindingsOutcomeOnceTheDesktopGaveIt) {
  for (bool refused : {false, true}) {
    CommandFixture f;
    app::update_timer_state(f.app(), [](app::PublishedState& s) {
      s.snapshot.shortcut = {"Ctrl+Q", std::nullopt};
    });
    f.test->window_operations.answer_shortcuts_later();
    std::optional<shell::CommandReply> reply;
    ASSERT_TRUE(f.dispatcher->handle_invoke(
        {std::string(shell::kPopoverLabel), "kelpa-app://localhost/index.html", "set_shortcut",
         json{{"accelerator", "Ctrl+K"}},
         shell::Responder([&](shell::CommandReply r) { reply = std::move(r); })}));
    // handle_invoke has returned, but the reply waits for the desktop's answer.
    EXPECT_FALSE(reply.has_value()) << refused;
    EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{"Ctrl+Q", std::nullopt}));
    if (refused) {
      // Refusing Ctrl+K makes the command register Ctrl+Q again. The reply only comes once that
      // second registration is answered.
      ASSERT_TRUE(
          f.test->window_operations.answer_shortcut(std::unexpected("refused on the desktop")));
      // The previous one is registered again, and its outcome published with the answer.
      EXPECT_FALSE(reply.has_value());
      ASSERT_TRUE(f.test->window_operations.answer_shortcut({}));
      EXPECT_EQ(reply, shell::CommandReply(std::unexpected("refused on the desktop")));
      EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{"Ctrl+Q", std::nullopt}));
      // Settings were never set in this test, so the stored shortcut stays empty after the
      // refusal.
      EXPECT_EQ(f.test->timer->settings.copy().shortcut, std::nullopt);
    } else {
      ASSERT_TRUE(f.test->window_operations.answer_shortcut({}));
      EXPECT_EQ(reply, shell::CommandReply(ordered_json("Ctrl+K")));
      EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{"Ctrl+K", std::nullopt}));
      EXPECT_EQ(f.test->timer->settings.copy().shortcut, "Ctrl+K");
    }
    EXPECT_EQ(accelerators_registered(f), refused ? (Calls{"Ctrl+K", "Ctrl+Q"}) : Calls{"Ctrl+K"});
  }
}

// A registration replaced before the desktop answered it: its command answers so at once, and
// neither registers the previous accelerator again nor publishes; the newer one's outcome stands.
TEST(SetShortcut, ARegistrationReplacedMeanwhileAnswersAndLeavesTheNewerOneAlone) {
  CommandFixture f;
  app::update_timer_state(f.app(), [](app::PublishedState& s) {
    s.snapshot.shortcut = {"Ctrl+Q", std::nullopt};
  });
  f.test->window_operations.answer_shortcuts_later();
  std::optional<shell::CommandReply> first, second;
  // Each responder captures a pointer to its own optional, so the two answers land apart.
  for (auto [accelerator, reply] : {std::pair{"Ctrl+K", &first}, std::pair{"Ctrl+J", &second}}) {
    ASSERT_TRUE(f.dispatcher->handle_invoke(
        {std::string(shell::kPopoverLabel), "kelpa-app://localhost/index.html", "set_shortcut",
         json{{"accelerator", accelerator}},
         shell::Responder([reply](shell::CommandReply r) { *reply = std::move(r); })}));
  }
  // The first registration is answered as superseded. It must reply with that error, publish
  // nothing and not register Ctrl+Q again.
  ASSERT_TRUE(f.test->window_operations.answer_shortcut(
      std::unexpected(std::string(app::kShortcutSuperseded))));
  EXPECT_EQ(first, shell::CommandReply(std::unexpected(std::string(app::kShortcutSuperseded))));
  EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{"Ctrl+Q", std::nullopt}));
  ASSERT_TRUE(f.test->window_operations.answer_shortcut({}));
  EXPECT_EQ(second, shell::CommandReply(ordered_json("Ctrl+J")));
  EXPECT_EQ(published_shortcut(f), (app::ShortcutStatus{"Ctrl+J", std::nullopt}));
  // Only Ctrl+K and Ctrl+J were registered; Ctrl+Q never appears.
  EXPECT_EQ(accelerators_registered(f), (Calls{"Ctrl+K", "Ctrl+J"}));
}

TEST(SetAutostart, PublishesWhatTheEntrySaysAfterwards) {
  struct Case {
    const char* name;
    bool on;
    const char* failing;  // the facility call that fails, if any
    shell::CommandReply answer;
    // published is what the entry says after the command. An enable whose later query fails still
    // publishes true, a failed enable leaves false, and a failed disable leaves true.
    bool published;
  } cases[] = {
      {"enable", true, nullptr, ordered_json(nullptr), true},
      {"enable, query fails", true, "is_enabled", ordered_json(nullptr), true},
      {"enable fails", true, "enable", std::unexpected(std::string("no autostart folder")), false},
      {"disable", false, nullptr, ordered_json(nullptr), false},
      {"disable fails", false, "disable", std::unexpected(std::string("no autostart folder")),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    const bool was = !c.on;
    // The entry and the published state both start as the opposite of the requested value.
    f.test->autostart.set_entry(was, {"--autostart"});
    app::update_timer_state(f.app(), [was](app::PublishedState& s) { s.snapshot.autostart = was; });
    f.test->run_ui();
    if (c.failing) f.test->autostart.fail(c.failing, "no autostart folder");
    const auto out = f.invoke("set_autostart", {{"on", c.on}});
    EXPECT_EQ(out.reply, c.answer);
    EXPECT_EQ(f.test->timer->state.copy().snapshot.autostart, c.published);
    if (c.on && !c.failing) {
      // A successful enable passes the arguments "--autostart" through.
      EXPECT_EQ(f.test->autostart.calls("enable").at(0).args, Calls{"--autostart"});
    }
    // Autostart never touches the stored settings.
    EXPECT_EQ(f.test->timer->settings.copy(), app::Settings{});
  }
}

// If the flag is already set, true or false, nothing is called. Otherwise is_enabled is queried,
// and an enabled entry is rewritten with enable. The flag becomes true when the entry is not
// enabled or the rewrite succeeds, and stays unset when the rewrite fails, which also logs a
// failure line. No state is ever emitted.
TEST(SyncOpenAtLogin, RewritesAnEnabledEntryInPlaceOnce) {
  struct Case {
    const char* name;
    std::optional<bool> flag;
    bool enabled;
    bool enable_fails;
    Calls calls;
    std::optional<bool> flag_after;
    bool entry_after;
  } cases[] = {
      {"already done (true)", true, true, false, {}, true, true},
      {"already done (false)", false, true, false, {}, false, true},
      {"not enabled", std::nullopt, false, false, {"is_enabled"}, true, false},
      {"enabled", std::nullopt, true, false, {"is_enabled", "enable"}, true, true},
      {"enabled, rewrite fails",
       std::nullopt,
       true,
       true,
       {"is_enabled", "enable"},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    f.test->timer->settings.with([&](app::Settings& s) { s.autostart_args = c.flag; });
    f.test->autostart.set_entry(c.enabled, {"--old"});
    if (c.enable_fails) f.test->autostart.fail("enable", "read-only folder");
    sync_open_at_login(f.app());
    EXPECT_EQ(f.test->autostart.call_names(), c.calls);
    EXPECT_EQ(f.test->timer->settings.copy().autostart_args, c.flag_after);
    EXPECT_EQ(*f.test->autostart.is_enabled(), c.entry_after);
    EXPECT_EQ(f.test->failure_lines(),
              c.enable_fails ? Calls{"Kelpa Timer couldn't keep Open at login: read-only folder"}
                             : Calls{});
    EXPECT_TRUE(f.test->states().empty());
  }
}

// Each toggle stores its setting and emits one state; only pinned also calls set_popover_pinned.
// The extra key more is ignored.
TEST(Toggles, PinnedAndNotificationsReachSettingsWindowAndState) {
  CommandFixture f;
  ASSERT_TRUE(f.invoke("set_pinned", {{"on", false}}).reply);
  ASSERT_TRUE(f.invoke("set_notifications", {{"on", false}, {"more", 1}}).reply);
  const auto settings = f.test->timer->settings.copy();
  EXPECT_EQ(settings.pinned, false);
  EXPECT_EQ(settings.notifications, false);
  const auto calls = f.test->window_operations.calls_of("set_popover_pinned");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, json({{"on", false}}));
  const auto states = f.test->states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["pinned"], false);
  EXPECT_EQ(states[1]["notifications"], false);
}

// A Timer on `base` signed in to `server`, for the trusted-origin rule.
std::unique_ptr<kelpa::testing::TestApp> app_on(std::string base,
                                                std::optional<std::string> server) {
  app::TimerInit init = kelpa::testing::default_timer_init();
  init.base_url = std::move(base);
  std::optional<api::Session> session;
  if (server)
    session = api::Session{*server, "client", "access", "refresh", testing::kNow + 3'600'000};
  init.service = std::make_shared<api::ServiceClient>(
      *api::HttpClient::create("test"), [](const std::optional<api::Session>&) {}, session,
      [] { return testing::kNow; });
  return std::make_unique<kelpa::testing::TestApp>(std::move(init));
}

// The trusted origin is the signed-in server when there is a session, otherwise the base URL.
// Scheme, host and port must all match, so port 8443 fails. Relative paths, other schemes and
// unparsable text are refused with a fixed message.
TEST(OpenLink, OnlyLinksOnTheTrustedOrigin) {
  struct Case {
    std::optional<std::string> server;
    const char* url;
    bool opened;
  } cases[] = {
      {"https://eu.kelpa.work", "https://eu.kelpa.work/tickets/7", true},
      {"https://eu.kelpa.work", "https://kelpa.work/tickets/7", false},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123/focus", true},
      {std::nullopt, "https://kelpa.work/focus?x=1", true},
      {std::nullopt, "https://kelpa.work:8443/focus", false},
      {std::nullopt, "/focus", false},
      {std::nullopt, "javascript:alert(1)", false},
      {std::nullopt, "not a url", false},
  };
  for (const auto& c : cases) {
    auto t = app_on("https://kelpa.work", c.server);
    auto answer = open_link(t->app, c.url);
    const auto calls = t->window_operations.calls_of("open_external_link");
    EXPECT_EQ(calls.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) {
      EXPECT_TRUE(answer) << c.url;
    } else {
      ASSERT_FALSE(answer) << c.url;
      EXPECT_EQ(answer.error(), "That link isn't Kelpa's.");
    }
  }
}

TEST(ShowMain, PathsThroughTheGate) {
  CommandFixture f;
  // A path starting with // is refused and opens nothing, while a plain absolute path opens the
  // main window at that path.
  EXPECT_EQ(f.invoke("show_main", {{"path", "//evil.example/x"}}).reply,
            shell::CommandReply(std::unexpected("That page isn't Kelpa's.")));
  EXPECT_TRUE(f.test->window_operations.calls_of("open_main_path").empty());
  EXPECT_TRUE(f.invoke("show_main", {{"path", "/tickets/7"}}).reply);
  const auto calls = f.test->window_operations.calls_of("open_main_path");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, json({{"path", "/tickets/7"}}));
}

TEST(OpenNotices, OpensTheResourceFileByItsPath) {
  CommandFixture f;
  // Without a resource folder the command errors. Once the folder is set, the notices file under
  // it is opened, and an opener failure passes its message through.
  EXPECT_EQ(f.invoke("open_notices").reply,
            shell::CommandReply(std::unexpected("the folder is not known")));
  // The folder name carries a byte outside ordinary text; the open is checked against the same
  // path's string form.
  const std::filesystem::path odd = std::string("/opt/kelpa/share/\xff-timer");
  f.test->folders.set_resource_dir(odd);
  EXPECT_TRUE(f.invoke("open_notices").reply);
  EXPECT_EQ(f.test->opener.calls("open_path").at(0).args,
            Calls{(odd / "third-party-notices.txt").string()});
  f.test->opener.fail("open_path", "no handler");
  EXPECT_EQ(f.invoke("open_notices").reply, shell::CommandReply(std::unexpected("no handler")));
}

TEST(TimerChanged, ManyWakeUpsStoreOnePermit) {
  CommandFixture f;
  // Three wake-ups leave one ready permit: the first take succeeds and the second finds none.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.invoke("timer_changed").reply);
  EXPECT_TRUE(f.test->timer->wake.take_ready());
  EXPECT_FALSE(f.test->timer->wake.take_ready());
}

}  // namespace
}  // namespace kelpa::commands
