/*
 * Tests SecretCredentialStore against a real gnome-keyring-daemon started for each test on the
 * session bus, and against a fake secret service for the prompt cases. KeyringTest points HOME and
 * the XDG data and config folders at a temporary folder before spawning the daemon. When a default
 * collection is wanted, it feeds the daemon the password on stdin. It then waits until the secrets
 * bus name has an owner, and TearDown stops and reaps the daemon. KeyringWithoutCollectionsTest
 * only clears the flag before the shared SetUp, so the daemon starts with the secrets component
 * alone and no login keyring. The prompt tests need no daemon and build the fake service
 * themselves.
 */
#include "platform/linux/secret_credential_store.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/eventually.hpp"
#include "support/fake_desktop/fake_secret_service.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// Asks the bus daemon, in a synchronous call limited to 5000 ms, whether anyone owns name; a
// failed call leaves reply null and the answer false rather than failing here.
bool name_has_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

// A real gnome-keyring on this test's own session bus, unlocked with a test password, keeping
// its files in a temporary home.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the spawn so the daemon inherits them and keeps its keyrings under the temporary
    // home.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // With --unlock it makes the login keyring, the default collection, from the password.
    const gchar* argv[] = {"gnome-keyring-daemon", "--foreground",
                           with_default_collection ? "--unlock" : "--components=secrets",
                           with_default_collection ? "--components=secrets" : nullptr, nullptr};
    // Receives the write end of the daemon's stdin; the null output arguments leave its stdout and
    // stderr inherited.
    gint input = -1;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for TearDown's waitpid to collect; its pid is
    // stored in daemon.
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, const_cast<gchar**>(argv), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &daemon, &input, nullptr, nullptr, &error))
        << (error ? error->message : "");
    // sizeof password - 1 leaves out the terminating NUL, so 19 characters are written.
    const char password[] = "kelpa-test-password";
    if (with_default_collection) {
      ASSERT_EQ(write(input, password, sizeof password - 1),
                static_cast<ssize_t>(sizeof password - 1));
    }
    // Closed in both modes, so the daemon's stdin reaches end of file.
    close(input);
    // Polls every 50 ms for up to 10 s; the assertion after it is what fails the test if the name
    // never appears.
    kelpa::testing::eventually(
        [] { return name_has_owner("org.freedesktop.secrets"); },
        {.limit = std::chrono::seconds(10), .pause = std::chrono::milliseconds(50)});
    ASSERT_TRUE(name_has_owner("org.freedesktop.secrets")) << "gnome-keyring did not start";
  }

  void TearDown() override {
    // daemon stays 0 when the spawn failed, so no process is signalled.
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
  }

  kelpa::testing::TempFolder temp;
  // Refers into temp, which is declared first and so is built before this reference is bound.
  const std::filesystem::path& home = temp.path();
  GPid daemon = 0;
  bool with_default_collection = true;
};

class KeyringWithoutCollectionsTest : public KeyringTest {
 protected:
  void SetUp() override {
    // Must be set before the base SetUp reads it to choose the daemon's arguments.
    with_default_collection = false;
    KeyringTest::SetUp();
  }
};

TEST_F(KeyringTest, StoresReadsReplacesAndDeletesTheSignIn) {
  SecretCredentialStore store;
  const std::string service = "work.kelpa.timer", account = "sign-in";
  const std::string first = R"({"server":"https://kelpa.example","clientId":"c1"})";
  const std::string second = R"({"server":"https://kelpa.example","clientId":"c2","x":"ü"})";

  // value() expects the call itself to succeed; a nullopt inside it means no entry exists.
  EXPECT_EQ(store.read(service, account).value(), std::nullopt);
  EXPECT_EQ(store.holds(service, account).value(), false);
  ASSERT_TRUE(store.write(service, account, first));
  EXPECT_EQ(store.read(service, account).value(), first);
  EXPECT_EQ(store.holds(service, account).value(), true);
  // Writing the same pair again replaces the entry, and the second text also checks that non-ASCII
  // survives the round trip.
  ASSERT_TRUE(store.write(service, account, second));
  EXPECT_EQ(store.read(service, account).value(), second);
  // Entries are told apart by both attributes.
  EXPECT_EQ(store.read(service, "other").value(), std::nullopt);
  EXPECT_EQ(store.read("work.kelpa.other", account).value(), std::nullopt);
  EXPECT_EQ(store.holds(service, "other").value(), false);

  ASSERT_TRUE(store.remove(service, account));
  EXPECT_EQ(store.read(service, account).value(), std::nullopt);
  EXPECT_EQ(store.holds(service, account).value(), false);
  EXPECT_TRUE(store.remove(service, account));  // nothing left to remove
}

// make run's demo may share the user's keyring with an installed copy: neither reads, replaces
// nor removes the other's sign-in.
TEST_F(KeyringTest, TheDemosSignInIsKeptApartFromTheProgramsOwn) {
  SecretCredentialStore program;
  // The demo store keeps its own items for the same service and account.
  SecretCredentialStore demo(CredentialItems::demo);
  const std::string service = "work.kelpa.timer", account = "sign-in";
  ASSERT_TRUE(program.write(service, account, "user's"));
  EXPECT_EQ(demo.read(service, account).value(), std::nullopt);
  EXPECT_EQ(demo.holds(service, account).value(), false);

  ASSERT_TRUE(demo.write(service, account, "demo's"));
  EXPECT_EQ(demo.read(service, account).value(), "demo's");
  EXPECT_EQ(program.read(service, account).value(), "user's");
  ASSERT_TRUE(demo.remove(service, account));
  EXPECT_EQ(program.read(service, account).value(), "user's");

  // The other direction: removing the program's item leaves the demo's item in place.
  ASSERT_TRUE(demo.write(service, account, "demo's"));
  ASSERT_TRUE(program.remove(service, account));
  EXPECT_EQ(demo.read(service, account).value(), "demo's");
}

// Where the user has no default keyring the demo makes none (libsecret would).
TEST_F(KeyringWithoutCollectionsTest, TheDemoMakesNoKeyringOfTheUsers) {
  SecretCredentialStore demo(CredentialItems::demo);
  auto written = demo.write("work.kelpa.timer", "sign-in", "demo's");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "there is no default keyring, and the demo makes none");
  EXPECT_EQ(demo.read("work.kelpa.timer", "sign-in").value(), std::nullopt);
}

// A keyring that must be created or unlocked first: the store shows a prompt, and the person
// answers it long after the limit of an ordinary call.
TEST(SecretCredentialStorePrompt, APromptGetsTheTimeAPersonNeeds) {
  // The duration is how long the fake takes to answer its prompt; the write must wait that long
  // rather than fail at an ordinary call's limit.
  fake_desktop::FakeSecretService service(std::chrono::seconds(30));
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;
  SecretCredentialStore store;
  auto written = store.write("work.kelpa.timer", "sign-in", "{}");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(service.prompts_shown(), 1);
  // The label combines the program's name with the account.
  EXPECT_EQ(service.stored_labels(), std::vector<std::string>{"Kelpa Timer (sign-in)"});
}

TEST(SecretCredentialStorePrompt, APromptNobodyAnswersStillEnds) {
  fake_desktop::FakeSecretService service(std::chrono::minutes(5));
  ASSERT_TRUE(service.start());
  // Both durations go to the store as its limits; against a prompt left for 5 minutes, the write
  // must end by its own deadline.
  SecretCredentialStore store(CredentialItems::program, std::chrono::seconds(5),
                              std::chrono::seconds(2));
  auto written = store.write("work.kelpa.timer", "sign-in", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "the credential store did not answer in time");
  // The prompt was still shown once before the store gave up.
  EXPECT_EQ(service.prompts_shown(), 1);
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
