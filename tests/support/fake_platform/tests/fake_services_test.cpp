/*
 * Drives the fake clock, tray, deep-link source and global-shortcut registry the way the desktop
 * or the user would, and checks what the program side sees. Only the clock test uses a second
 * thread, and it waits for that thread to block before it moves time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/notify.hpp"
#include "support/fake_platform/fake_clock.hpp"
#include "support/fake_platform/fake_deep_links.hpp"
#include "support/fake_platform/fake_global_shortcuts.hpp"
#include "support/fake_platform/fake_tray.hpp"

namespace kelpa::fake_platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, HeldWaitsEndOnlyWhenTheTestAdvancesPastThem) {
  FakeClock clock(0);
  clock.hold_waits(true);
  runtime::Notify never;
  // Starts as notified, so reading timed_out at the end shows the wait ended by time rather than
  // keeping its starting value.
  runtime::WakeReason result = runtime::WakeReason::notified;
  std::jthread waiter([&] { result = never.wait_for(clock, 30s); });
  // Blocks until the waiter is parked on the clock; advancing earlier would move time before the
  // wait starts, and the 29 s check would prove nothing.
  ASSERT_TRUE(clock.await_waiting(1));
  clock.advance(29s);
  EXPECT_EQ(clock.waiting(), 1u) << "29 s of 30 s do not end the wait";
  clock.advance(1s);
  // Joining first orders the waiter's write to result before the read below.
  waiter.join();
  EXPECT_EQ(result, runtime::WakeReason::timed_out);
  EXPECT_EQ(clock.now_ms(), 30000);
}

TEST(FakeTray, CallsBeforeBuildFailAndOnlyEnabledItemsCanBeChosen) {
  FakeTray tray;
  EXPECT_EQ(tray.set_tooltip("x").error(), "the tray icon isn't built");

  std::vector<std::string> chosen;
  platform::TrayDefinition definition;
  definition.id = "timer";
  definition.tooltip = "Kelpa Timer";
  // The third field enables an item, so sign_out starts unchoosable.
  definition.menu = {{"open", "Open Kelpa Timer", true},
                     platform::TrayMenuItem::separator(),
                     {"sign_out", "Sign out", false}};
  definition.on_menu = [&](const std::string& id) { chosen.push_back(id); };
  ASSERT_TRUE(tray.build(std::move(definition)).has_value());

  EXPECT_FALSE(tray.choose("sign_out"));
  ASSERT_TRUE(tray.set_item_enabled("sign_out", true).has_value());
  EXPECT_TRUE(tray.choose("sign_out"));
  EXPECT_FALSE(tray.choose("missing"));
  // The disabled choice and the unknown id never reach on_menu, and open is never chosen.
  EXPECT_EQ(chosen, (std::vector<std::string>{"sign_out"}));
  EXPECT_FALSE(tray.set_item_enabled("missing", true).has_value());
  EXPECT_FALSE(tray.icon_rect().has_value()) << "no rectangle until the test sets one";
}

TEST(FakeDeepLinks, AnnouncesOnlyTheArgumentsOfItsScheme) {
  FakeDeepLinks links;
  std::vector<std::string> payloads;
  links.set_new_url_handler([&](const std::string& payload) { payloads.push_back(payload); });
  links.announce_from_arguments({"/usr/bin/kelpa-timer", "kelpa://quick-bar", "--autostart"});
  links.announce_from_arguments({"/usr/bin/kelpa-timer"});
  EXPECT_EQ(payloads, (std::vector<std::string>{R"(["kelpa://quick-bar"])"}));
}

TEST(FakeGlobalShortcuts, ARefusedAcceleratorIsNotRegistered) {
  FakeGlobalShortcuts shortcuts;
  shortcuts.refuse("Alt+Space", "another program holds it");
  int presses = 0;
  auto action = [&](const platform::KeyEvent& key) {
    // Adding the bool counts only presses, not releases.
    presses += key.state == platform::KeyState::pressed;
  };
  std::vector<platform::BindingOutcome> outcomes;
  auto done = [&](platform::BindingOutcome outcome) { outcomes.push_back(outcome); };
  shortcuts.register_accelerator("Alt+Space", action, done);
  shortcuts.register_accelerator("Alt+Shift+Space", action, done);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].error().reason, "another program holds it");
  EXPECT_TRUE(outcomes[1].has_value());
  EXPECT_FALSE(shortcuts.press("Alt+Space"));
  EXPECT_TRUE(shortcuts.press("Alt+Shift+Space"));
  ASSERT_TRUE(shortcuts.unregister_all().has_value());
  EXPECT_FALSE(shortcuts.press("Alt+Shift+Space"));
  // Only the press of the accepted accelerator, made before unregister_all, reached the action.
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace kelpa::fake_platform
