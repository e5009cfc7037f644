#include "platform/linux/notifier/dbus_notifier.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

TEST(DbusNotifier, ShowsTitleAsItIsAndTheBodyEscaped) {
  fake_desktop::FakeNotificationServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer", {});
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
  for (const Case& c : cases) ASSERT_TRUE(notifier.show(c.shown)) << c.shown.title;
  ASSERT_TRUE(server.wait_for_notifications(std::size(cases)));
  auto received = server.received();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(received[i].app_name, "Kelpa Timer");
    EXPECT_EQ(received[i].desktop_entry, "work.kelpa.timer");
    EXPECT_EQ(received[i].summary, cases[i].shown.title);
    EXPECT_EQ(received[i].body, cases[i].body_received);
    EXPECT_EQ(received[i].expire_timeout, -1);
  }
}

// Its pixels until the icon theme holds the program's icon, then the icon's name.
TEST(DbusNotifier, CarriesTheProgramsIcon) {
  testing::TempFolder temp;
  setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
  setenv("XDG_DATA_DIRS", (temp.path() / "none").c_str(), 1);
  fake_desktop::FakeNotificationServer server;
  ASSERT_TRUE(server.start());
  const util::RgbaImage icon{2, 1, {0xff, 0, 0, 0xff, 0, 0, 0xff, 0x80}};
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer", icon);
  ASSERT_TRUE(notifier.show({"Before", "the install"}));
  const auto apps = temp.path() / "icons" / "hicolor" / "48x48" / "apps";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "work.kelpa.timer.png") << "png";
  ASSERT_TRUE(notifier.show({"After", "the install"}));

  ASSERT_TRUE(server.wait_for_notifications(2));
  auto received = server.received();
  EXPECT_EQ(received[0].app_icon, "");
  EXPECT_EQ(received[0].image_width, 2);
  EXPECT_EQ(received[0].image_height, 1);
  EXPECT_EQ(received[1].app_icon, "work.kelpa.timer");
  EXPECT_EQ(received[1].image_width, 0) << "no pixels beside the themed icon";
}

TEST(DbusNotifier, FailsWithoutAServerAndWhenTheServerHangs) {
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer", {}, 300);
  auto nobody = notifier.show({"Reminder", "body"});
  ASSERT_FALSE(nobody.has_value());
  EXPECT_FALSE(nobody.error().empty());

  fake_desktop::FakeNotificationServer server;
  ASSERT_TRUE(server.start());
  server.set_silent(true);
  auto hung = notifier.show({"Reminder", "body"});
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
