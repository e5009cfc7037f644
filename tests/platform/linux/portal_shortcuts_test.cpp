// The desktop's shortcut service against a portal of our own on the test's session bus.

#include "platform/linux/portal_shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/desktop_shortcuts.hpp"
#include "platform/linux/keybinder_shortcuts.hpp"
#include "platform/linux/main_loop.hpp"
#include "support/fake_desktop/fake_shortcuts_portal.hpp"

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

TEST(PortalShortcuts, BindsTheAcceleratorAndPressesOnlyTheCurrentSessionsShortcut) {
  FakeShortcutsPortal portal;
  std::string error;
  ASSERT_TRUE(portal.start(&error)) << error;
  Bus bus;
  ASSERT_TRUE(portal_offers_shortcuts(bus.connection, "work.kelpa.timer"));
  EXPECT_EQ(portal.registered_app_ids(), std::vector<std::string>{"work.kelpa.timer"});

  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar");
  std::vector<std::string> refusals;
  shortcuts.set_later_refusal_handler([&](std::string reason) { refusals.push_back(reason); });
  std::vector<KeyState> first;
  ASSERT_TRUE(
      shortcuts.register_accelerator("CmdOrCtrl+Alt+K", [&](KeyState s) { first.push_back(s); }));
  ASSERT_TRUE(serve_until([&] { return portal.bound().size() == 1; }));
  const auto old = portal.bound()[0];
  EXPECT_EQ(old.id, kPortalShortcutId);
  EXPECT_EQ(old.description, "Show or hide the quick bar");
  EXPECT_EQ(old.preferred_trigger, "CTRL+ALT+k");
  portal.press(old);
  ASSERT_TRUE(serve_until([&] { return first.size() == 2; }));
  EXPECT_EQ(first, (std::vector<KeyState>{KeyState::pressed, KeyState::released}));

  // Another accelerator: a new session; the old one's presses no longer count.
  ASSERT_TRUE(shortcuts.unregister_all());
  std::vector<KeyState> second;
  ASSERT_TRUE(
      shortcuts.register_accelerator("Alt+Shift+Space", [&](KeyState s) { second.push_back(s); }));
  ASSERT_TRUE(serve_until([&] { return portal.bound().size() == 2; }));
  const auto now = portal.bound()[1];
  EXPECT_NE(now.session, old.session);
  EXPECT_EQ(now.preferred_trigger, "ALT+SHIFT+space");
  portal.press(old);
  portal.press(now);
  // Signals come in order: once the new session's press is in, the old one's was handled.
  ASSERT_TRUE(serve_until([&] { return second.size() == 2; }));
  EXPECT_EQ(first.size(), 2u);
  EXPECT_TRUE(refusals.empty());
}

TEST(PortalShortcuts, ARefusalReachesTheHandler) {
  FakeShortcutsPortal portal(FakeShortcutsPortal::Answer::refuse);
  ASSERT_TRUE(portal.start());
  Bus bus;
  PortalShortcuts shortcuts(bus.connection, "Show or hide the quick bar");
  std::vector<std::string> refusals;
  shortcuts.set_later_refusal_handler([&](std::string reason) { refusals.push_back(reason); });
  ASSERT_TRUE(shortcuts.register_accelerator("Alt+Shift+Space", [](KeyState) {}));
  ASSERT_TRUE(serve_until([&] { return !refusals.empty(); }));
  EXPECT_EQ(refusals, std::vector<std::string>{"the desktop's shortcut service refused it"});
  // A text that is no accelerator is refused at once, as by the key grab.
  auto unparsed = shortcuts.register_accelerator("Alt+Enter", [](KeyState) {});
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error(), "\"Enter\" is not a key name");
}

// This test program opens no display: the key grab says so, where the portal takes the keys.
TEST(DesktopShortcuts, ThePortalWhereTheBusOffersItElseTheKeyGrab) {
  {
    auto grab = desktop_shortcuts("work.kelpa.timer", "Show or hide the quick bar");
    auto refused = grab->register_accelerator("Alt+Shift+Space", [](KeyState) {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kNoKeyGrabs);
  }
  FakeShortcutsPortal portal;
  ASSERT_TRUE(portal.start());
  auto through_portal = desktop_shortcuts("work.kelpa.timer", "Show or hide the quick bar");
  ASSERT_TRUE(through_portal->register_accelerator("Alt+Shift+Space", [](KeyState) {}));
  EXPECT_TRUE(serve_until([&] { return portal.bound().size() == 1; }));
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
