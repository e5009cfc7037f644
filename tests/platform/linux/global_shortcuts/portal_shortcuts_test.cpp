// The desktop's shortcut service against a portal of our own on the test's session bus.

#include "platform/linux/global_shortcuts/portal_shortcuts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/global_shortcuts/desktop_shortcuts.hpp"
#include "platform/linux/global_shortcuts/keybinder_shortcuts.hpp"
#include "platform/linux/main_loop.hpp"
#include "support/fake_desktop/fake_shortcuts_portal.hpp"
#include "support/time_scale.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

using fake_desktop::FakeShortcutsPortal;
using testing::serve_until;

struct Bus {
  Bus() : connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
  ~Bus() { g_object_unref(connection); }
  GDBusConnection* connection;
};

TEST(PortalTrigger, NamesTheKeysAsTheShortcutServiceDoes) {
  struct Case {
    const char* accelerator;
    const char* trigger;  // null: refused
  };
  const Case cases[] = {
      {"Alt+Shift+Space", "ALT+SHIFT+space"},
      {"CmdOrCtrl+Super+F5", "CTRL+LOGO+F5"},
      {"CmdOrCtrl+Alt+K", "CTRL+ALT+k"},
      {"Super+PageUp", "LOGO+Page_Up"},
      {"Shift+Alt+K", nullptr},
      {"Alt+Enter", nullptr},
  };
  for (const Case& c : cases) {
    auto trigger = portal_trigger(c.accelerator);
    if (c.trigger == nullptr) {
      EXPECT_FALSE(trigger.has_value()) << c.accelerator;
    } else {
      EXPECT_EQ(trigger.value_or("<refused>"), c.trigger) << c.accelerator;
    }
  }
}

// The outcomes a facility gave, in order.
struct Outcomes {
  std::vector<BindingOutcome> given;
  std::function<void(BindingOutcome)> keep() {
    return [this](BindingOutcome outcome) { given.push_back(std::move(outcome)); };
  }
};

TEST(PortalShortcuts, BindsTheAcceleratorAndPressesOnlyTheCurrentSessionsShortcut) {
  FakeShortcutsPortal portal;
  std::string error;
  ASSERT_TRUE(portal.start(&error)) << error;
  Bus bus;
  ASSERT_TRUE(portal_offers_shortcuts(bus.connection, "work.kelpa.timer"));
  EXPECT_EQ(portal.registered_app_ids(), std::vector<std::string>{"work.kelpa.timer"});

  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar", "work_kelpa_timer");
  Outcomes outcomes;
  std::vector<KeyEvent> first;
  shortcuts.register_accelerator(
      "CmdOrCtrl+Alt+K", [&](const KeyEvent& key) { first.push_back(key); }, outcomes.keep());
  // Bound: the outcome comes with the desktop's answer.
  ASSERT_TRUE(serve_until([&] { return outcomes.given.size() == 1; }));
  EXPECT_TRUE(outcomes.given[0].has_value());
  const auto old = portal.bound()[0];
  EXPECT_EQ(old.id, kPortalShortcutId);
  EXPECT_EQ(old.description, "Show or hide the quick bar");
  EXPECT_EQ(old.preferred_trigger, "CTRL+ALT+k");
  portal.press(old, "token-1");
  ASSERT_TRUE(serve_until([&] { return first.size() == 2; }));
  EXPECT_EQ(first[0].state, KeyState::pressed);
  EXPECT_EQ(first[1].state, KeyState::released);
  // The desktop's activation token goes with the press, for the window it shows.
  EXPECT_EQ(first[0].activation.token, "token-1");

  // Another accelerator: a new session under the same token, made once the old one is closed;
  // the presses go to the new binding only.
  ASSERT_TRUE(shortcuts.unregister_all());
  std::vector<KeyEvent> second;
  shortcuts.register_accelerator(
      "Alt+Shift+Space", [&](const KeyEvent& key) { second.push_back(key); }, outcomes.keep());
  ASSERT_TRUE(serve_until([&] { return outcomes.given.size() == 2; }));
  ASSERT_TRUE(outcomes.given[1].has_value()) << outcomes.given[1].error().reason;
  const auto now = portal.bound()[1];
  EXPECT_EQ(now.preferred_trigger, "ALT+SHIFT+space");
  portal.press(now);
  ASSERT_TRUE(serve_until([&] { return second.size() == 2; }));
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(portal.session_tokens(),
            (std::vector<std::string>{"work_kelpa_timer", "work_kelpa_timer"}));
}

// Registrations one after the other, none waiting for the one before: each one dropped answers
// that it was superseded as it goes, and the last one binds, although each session bears the
// same token.
TEST(PortalShortcuts, RegistrationsInARowLeaveTheLastOneBound) {
  FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  Bus bus;
  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar", "work_kelpa_timer");
  Outcomes outcomes;
  for (const char* accelerator : {"Alt+Shift+Space", "CmdOrCtrl+Alt+K", "Super+F5"})
    shortcuts.register_accelerator(
        accelerator, [](const KeyEvent&) {}, outcomes.keep());
  ASSERT_TRUE(serve_until([&] { return outcomes.given.size() == 3; }));
  serve_until([] { return false; }, 200);
  ASSERT_EQ(outcomes.given.size(), 3u);
  for (int dropped : {0, 1}) {
    ASSERT_FALSE(outcomes.given[dropped].has_value()) << dropped;
    EXPECT_TRUE(outcomes.given[dropped].error().superseded) << dropped;
  }
  ASSERT_TRUE(outcomes.given[2].has_value()) << outcomes.given[2].error().reason;
  EXPECT_EQ(portal.bound().back().preferred_trigger, "LOGO+F5");
}

// A desktop that takes the request and never answers: the registration waiting for the silent
// one before it still answers within its own limit, and the one it replaced answers at once.
TEST(PortalShortcuts, ASilentDesktopHoldsUpNoAnswer) {
  FakeShortcutsPortal portal(FakeShortcutsPortal::Answer::silent);
  ASSERT_TRUE(portal.start());
  Bus bus;
  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar", "work_kelpa_timer",
                            kelpa::testing::scaled(std::chrono::seconds(2)));
  Outcomes at_start, by_user;
  shortcuts.register_accelerator(
      "Alt+Shift+Space", [](const KeyEvent&) {}, at_start.keep());
  ASSERT_TRUE(serve_until([&] { return portal.session_tokens().size() == 1; }));
  ASSERT_TRUE(shortcuts.unregister_all());
  shortcuts.register_accelerator(
      "CmdOrCtrl+Alt+K", [](const KeyEvent&) {}, by_user.keep());
  ASSERT_EQ(at_start.given.size(), 1u);
  EXPECT_TRUE(at_start.given[0].error().superseded);
  ASSERT_TRUE(serve_until([&] { return !by_user.given.empty(); }));
  ASSERT_FALSE(by_user.given[0].has_value());
  EXPECT_EQ(by_user.given[0].error().reason, "the desktop's shortcut service gave no answer");
  EXPECT_FALSE(by_user.given[0].error().superseded);
  // It asked for its session once the silent one before it was given up (the ask may reach the
  // portal after its own limit has answered, on a busy machine).
  EXPECT_TRUE(serve_until([&] { return portal.session_tokens().size() == 2; }))
      << portal.session_tokens().size();
  EXPECT_EQ(at_start.given.size(), 1u);
}

// The desktop knows the program by its session token: the same for another run (another
// connection to the bus), so that it asks once.
TEST(PortalShortcuts, TheSessionTokenIsTheSameFromRunToRun) {
  EXPECT_EQ(portal_session_token("work.kelpa.timer"), "work_kelpa_timer");
  FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  for (int run = 0; run < 2; ++run) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* own = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(own, nullptr);
    {
      PortalShortcuts shortcuts(own, "Show or hide the quick bar",
                                portal_session_token("work.kelpa.timer"));
      Outcomes outcomes;
      shortcuts.register_accelerator(
          "Alt+Shift+Space", [](const KeyEvent&) {}, outcomes.keep());
      ASSERT_TRUE(serve_until([&] { return !outcomes.given.empty(); }));
      EXPECT_TRUE(outcomes.given[0].has_value());
    }
    g_dbus_connection_close_sync(own, nullptr, nullptr);
    g_object_unref(own);
  }
  EXPECT_EQ(portal.session_tokens(),
            (std::vector<std::string>{"work_kelpa_timer", "work_kelpa_timer"}));
}

// How a desktop that claims the service can fail: whether the user refused is told apart.
TEST(PortalShortcuts, EveryFailureIsTheOutcomeAndOnlyTheUsersIsHisOwn) {
  struct Case {
    FakeShortcutsPortal::Answer answer;
    const char* reason;
    bool by_user;
  };
  const Case cases[] = {
      {FakeShortcutsPortal::Answer::bind_nothing,
       "the desktop's shortcut service bound no keys to it", false},
      {FakeShortcutsPortal::Answer::fail,
       "the desktop's shortcut service failed: the shortcut service isn't running", false},
      {FakeShortcutsPortal::Answer::refuse, "the desktop's shortcut service refused it", false},
      {FakeShortcutsPortal::Answer::user_refuses, "it was turned down on the desktop", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    FakeShortcutsPortal portal(c.answer);
    ASSERT_TRUE(portal.start());
    Bus bus;
    PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar", "work_kelpa_timer");
    Outcomes outcomes;
    shortcuts.register_accelerator(
        "Alt+Shift+Space", [](const KeyEvent&) {}, outcomes.keep());
    ASSERT_TRUE(serve_until([&] { return !outcomes.given.empty(); }));
    ASSERT_FALSE(outcomes.given[0].has_value());
    EXPECT_EQ(outcomes.given[0].error().reason, c.reason);
    EXPECT_EQ(outcomes.given[0].error().by_user, c.by_user);
  }
  // A text that is no accelerator is refused at once, as by the key grab.
  Bus bus;
  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar", "work_kelpa_timer");
  Outcomes outcomes;
  shortcuts.register_accelerator(
      "Alt+Enter", [](const KeyEvent&) {}, outcomes.keep());
  ASSERT_EQ(outcomes.given.size(), 1u);
  EXPECT_EQ(outcomes.given[0].error().reason, "\"Enter\" is not a key name");
}

TEST(IsWaylandSession, TheSessionsTypeElseTheDisplayItNames) {
  struct Case {
    const char* type;
    const char* wayland_display;
    bool x11_display;
    bool wayland;
  };
  const Case cases[] = {
      {"x11", "", true, false},      {"wayland", "wayland-0", true, true},
      {"wayland", "", true, true},   {"x11", "wayland-0", true, false},
      {"", "wayland-0", true, true}, {"", "", true, false},
      {"tty", "", true, false},      {"x11", "", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_wayland_session(c.type, c.wayland_display, c.x11_display), c.wayland)
        << c.type << " / " << c.wayland_display << " / " << c.x11_display;
  }
}

// A grab that binds at once, or refuses, as the test says.
class PlayedGrab final : public GlobalShortcuts {
 public:
  explicit PlayedGrab(bool x11) : x11_(x11) {}
  void register_accelerator(const std::string& accelerator, std::function<void(const KeyEvent&)>,
                            std::function<void(BindingOutcome)> done) override {
    bound.push_back(accelerator);
    done({});
  }
  std::expected<void, std::string> unregister_all() override { return {}; }
  bool available() override { return x11_; }
  std::vector<std::string> bound;

 private:
  bool x11_;
};

// On a Wayland session the desktop's service holds the shortcut; one that fails gives way to
// the X11 grab where there is one, said once, and the user's own refusal is the outcome.
TEST(SessionShortcuts, AFailingServiceGivesWayToTheGrabOnceAndTheUsersRefusalStands) {
  struct Case {
    FakeShortcutsPortal::Answer answer;
    bool x11;
    bool grabbed;  // the grab holds it, and the outcome is its own
  };
  const Case cases[] = {
      {FakeShortcutsPortal::Answer::bind, true, false},
      {FakeShortcutsPortal::Answer::bind_nothing, true, true},
      {FakeShortcutsPortal::Answer::fail, true, true},
      {FakeShortcutsPortal::Answer::refuse, true, true},
      {FakeShortcutsPortal::Answer::user_refuses, true, false},
      {FakeShortcutsPortal::Answer::silent, true, true},
      {FakeShortcutsPortal::Answer::bind_nothing, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.answer) << " x11 " << c.x11);
    FakeShortcutsPortal portal(c.answer);
    ASSERT_TRUE(portal.start());
    Bus bus;
    auto grab = std::make_unique<PlayedGrab>(c.x11);
    PlayedGrab* played = grab.get();
    std::vector<std::string> said;
    SessionShortcuts shortcuts(std::make_unique<PortalShortcuts>(
                                   bus.connection, "Show or hide the quick bar", "work_kelpa_timer",
                                   kelpa::testing::scaled(std::chrono::seconds(2))),
                               std::move(grab),
                               [&](const std::string& line) { said.push_back(line); });
    Outcomes outcomes;
    shortcuts.register_accelerator(
        "Alt+Shift+Space", [](const KeyEvent&) {}, outcomes.keep());
    ASSERT_TRUE(serve_until([&] { return !outcomes.given.empty(); }));
    const bool service_bound = c.answer == FakeShortcutsPortal::Answer::bind;
    EXPECT_EQ(outcomes.given[0].has_value(), service_bound || c.grabbed);
    EXPECT_EQ(played->bound.size(), c.grabbed ? 1u : 0u);
    ASSERT_EQ(said.size(), c.grabbed ? 1u : 0u);
    // From then on the grab holds every registration, and nothing more is said.
    shortcuts.register_accelerator(
        "CmdOrCtrl+Alt+K", [](const KeyEvent&) {}, outcomes.keep());
    ASSERT_TRUE(serve_until([&] { return outcomes.given.size() == 2; }));
    EXPECT_EQ(played->bound.size(), c.grabbed ? 2u : 0u);
    EXPECT_EQ(said.size(), c.grabbed ? 1u : 0u);
    const bool bound_once = c.grabbed && c.answer != FakeShortcutsPortal::Answer::silent;
    EXPECT_EQ(portal.binds(), bound_once ? 1u : c.grabbed ? 0u : 2u);
  }
}

// This test program opens no display: the key grab says so, and the service holds the keys.
TEST(DesktopShortcuts, TheServiceWhereTheBusOffersItOnAWaylandSession) {
  auto keep_first = [](GlobalShortcuts& shortcuts) {
    Outcomes outcomes;
    shortcuts.register_accelerator(
        "Alt+Shift+Space", [](const KeyEvent&) {}, outcomes.keep());
    serve_until([&] { return !outcomes.given.empty(); });
    return outcomes.given;
  };
  {
    auto grab = desktop_shortcuts("work.kelpa.timer", "Show or hide the quick bar");
    auto given = keep_first(*grab);
    ASSERT_EQ(given.size(), 1u);
    ASSERT_FALSE(given[0].has_value());
    EXPECT_EQ(given[0].error().reason, kNoKeyGrabs);
  }
  FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  auto through_portal = desktop_shortcuts("work.kelpa.timer", "Show or hide the quick bar");
  auto given = keep_first(*through_portal);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_TRUE(given[0].has_value());
  EXPECT_EQ(portal.bound().size(), 1u);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
