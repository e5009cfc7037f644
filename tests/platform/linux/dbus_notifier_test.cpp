/*
 * Tests the D-Bus notifier against a fake notification server: what it sends for each
 * notification, and how it fails when no server is there or the server never replies.
 */
#include "platform/linux/dbus_notifier.hpp"

#include <gtest/gtest.h>

#include "support/fake_desktop/fake_notification_server.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

TEST(DbusNotifier, ShowsTitleAsItIsAndTheBodyEscaped) {
  fake_desktop::FakeNotificationServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer");
  struct Case {
    Notification shown;
    std::string body_received;
  };
  const Case cases[] = {
      {{"Standup in 5 minutes", "Room <b>Atlas</b> & the \"usual\" crowd"},
       "Room &lt;b&gt;Atlas&lt;/b&gt; &amp; the &quot;usual&quot; crowd"},
      {{"R&D <sync>", "plain"}, "plain"},
      {{"", ""}, ""},
  };
  // All rows are shown before any is read back, and received() is indexed in sending order, so the
  // server must keep them in arrival order.
  for (const Case& c : cases) ASSERT_TRUE(notifier.show(c.shown)) << c.shown.title;
  ASSERT_TRUE(server.wait_for_notifications(std::size(cases)));
  auto received = server.received();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(received[i].app_name, "Kelpa Timer");
    EXPECT_EQ(received[i].desktop_entry, "work.kelpa.timer");
    EXPECT_EQ(received[i].summary, cases[i].shown.title);
    EXPECT_EQ(received[i].body, cases[i].body_received);
    // Minus one asks the server to use its own default expiry.
    EXPECT_EQ(received[i].expire_timeout, -1);
  }
}

TEST(DbusNotifier, FailsWithoutAServerAndWhenTheServerHangs) {
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer", 300);
  auto nobody = notifier.show({"Reminder", "body"});
  ASSERT_FALSE(nobody.has_value());
  EXPECT_FALSE(nobody.error().empty());

  fake_desktop::FakeNotificationServer server;
  ASSERT_TRUE(server.start());
  // A silent server takes the call but never answers; the 300 given to this notifier is what lets
  // show end with an error instead of blocking, while received() still counts the one call.
  server.set_silent(true);
  auto hung = notifier.show({"Reminder", "body"});
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
