// Runs on a session bus that starts the fake notification server on demand.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/notifier/dbus_notifier.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

GVariantPtr call_bus(GDBusConnection* bus, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
  if (!reply) ADD_FAILURE() << method << ": " << take_message(error);
  return reply;
}

TEST(DbusNotifierActivation, TheBusStartsTheServerForTheFirstReminder) {
  testing::TempFolder temp;
  const auto log = temp.path() / "notifications.log";
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  ASSERT_TRUE(bus) << take_message(error);
  GVariantBuilder environment;
  g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&environment, "{ss}", "KELPA_FAKE_DESKTOP_LOG", log.c_str());
  ASSERT_TRUE(
      call_bus(bus.get(), "UpdateActivationEnvironment", g_variant_new("(a{ss})", &environment)));
  GVariantPtr owned =
      call_bus(bus.get(), "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"));
  ASSERT_TRUE(owned);
  gboolean running = TRUE;
  g_variant_get(owned.get(), "(b)", &running);
  ASSERT_FALSE(running) << "the server must not run before the first notification";

  // Generous: starting a program on a loaded machine takes a while.
  DbusNotifier notifier("Kelpa Timer", "work.kelpa.timer", {}, 30'000);
  auto shown = notifier.show({"Standup in 5 minutes", "Room Atlas"});
  ASSERT_TRUE(shown) << shown.error();

  // The server writes what it received a moment after it answered.
  std::string written;
  testing::eventually(
      [&] {
        written = testing::read_file(log);
        return written.find("\"notification\"") != std::string::npos;
      },
      {.limit = std::chrono::seconds(30), .pause = std::chrono::milliseconds(50)});
  EXPECT_NE(written.find(R"("summary":"Standup in 5 minutes")"), std::string::npos) << written;
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
