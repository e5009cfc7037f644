#include "platform/linux/credential_store/secret_credential_store.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/main_loop.hpp"
#include "support/eventually.hpp"
#include "support/fake_desktop/fake_secret_service.hpp"
#include "support/temp_folder.hpp"
#include "support/time_scale.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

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
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // With --unlock it makes the login keyring, the default collection, from the password.
    const gchar* argv[] = {"gnome-keyring-daemon", "--foreground",
                           with_default_collection ? "--unlock" : "--components=secrets",
                           with_default_collection ? "--components=secrets" : nullptr, nullptr};
    gint input = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, const_cast<gchar**>(argv), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &daemon, &input, nullptr, nullptr, &error))
        << (error ? error->message : "");
    const char password[] = "kelpa-test-password";
    if (with_default_collection) {
      ASSERT_EQ(write(input, password, sizeof password - 1),
                static_cast<ssize_t>(sizeof password - 1));
    }
    close(input);
    kelpa::testing::eventually(
        [] { return name_has_owner("org.freedesktop.secrets"); },
        {.limit = std::chrono::seconds(10), .pause = std::chrono::milliseconds(50)});
    ASSERT_TRUE(name_has_owner("org.freedesktop.secrets")) << "gnome-keyring did not start";
  }

  void TearDown() override {
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
  }

  kelpa::testing::TempFolder temp;
  const std::filesystem::path& home = temp.path();
  GPid daemon = 0;
  bool with_default_collection = true;
};

class KeyringWithoutCollectionsTest : public KeyringTest {
 protected:
  void SetUp() override {
    with_default_collection = false;
    KeyringTest::SetUp();
  }
};

TEST_F(KeyringTest, StoresReadsReplacesAndDeletesTheSignIn) {
  SecretCredentialStore store;
  const std::string service = "work.kelpa.timer", account = "sign-in";
  const std::string first = R"({"server":"https://kelpa.example","clientId":"c1"})";
  const std::string second = R"({"server":"https://kelpa.example","clientId":"c2","x":"ü"})";

  EXPECT_EQ(store.read(service, account).value(), std::nullopt);
  EXPECT_EQ(store.holds(service, account).value(), false);
  ASSERT_TRUE(store.write(service, account, first));
  EXPECT_EQ(store.read(service, account).value(), first);
  EXPECT_EQ(store.holds(service, account).value(), true);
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

  ASSERT_TRUE(demo.write(service, account, "demo's"));
  ASSERT_TRUE(program.remove(service, account));
  EXPECT_EQ(demo.read(service, account).value(), "demo's");
}

// A keyring that went away and started again takes the next write once it is seen back.
TEST_F(KeyringTest, AKeyringThatCameBackTakesTheNextWrite) {
  SecretCredentialStore store;
  int backs = 0;
  store.watch_changes([&] { ++backs; });
  ASSERT_TRUE(kelpa::testing::serve_until([&] { return backs == 1; }));
  ASSERT_TRUE(store.write("work.kelpa.timer", "sign-in", "first"));
  // The write itself changed the collection.
  kelpa::testing::serve_pending();
  TearDown();
  const int before = backs;
  SetUp();
  ASSERT_TRUE(kelpa::testing::serve_until([&] { return backs > before; }));
  auto written = store.write("work.kelpa.timer", "sign-in", "again");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(store.read("work.kelpa.timer", "sign-in").value(), "again");
}

// Where the user has no default keyring the demo makes none (libsecret would).
TEST_F(KeyringWithoutCollectionsTest, TheDemoMakesNoKeyringOfTheUsers) {
  SecretCredentialStore demo(CredentialItems::demo);
  auto written = demo.write("work.kelpa.timer", "sign-in", "demo's");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "there is no default keyring, and the demo makes none");
  EXPECT_EQ(demo.read("work.kelpa.timer", "sign-in").value(), std::nullopt);
}

// Counts GIO's critical warnings (a task answered twice, or with no error) while it lives.
class GioCriticals {
 public:
  GioCriticals()
      : handler_(g_log_set_handler(
            "GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
              std::fprintf(stderr, "GIO critical: %s\n", message);
              ++static_cast<GioCriticals*>(self)->count_;
            },
            this)) {}
  ~GioCriticals() { g_log_remove_handler("GLib-GIO", handler_); }
  int count() const { return count_; }

 private:
  guint handler_;
  std::atomic<int> count_{0};
};

// A keyring that must be created or unlocked first: the store shows a prompt, and the person
// answers it long after the limit of an ordinary call.
TEST(SecretCredentialStorePrompt, APromptGetsTheTimeAPersonNeeds) {
  fake_desktop::FakeSecretService service(std::chrono::seconds(30));
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;
  SecretCredentialStore store;
  auto written = store.write("work.kelpa.timer", "sign-in", "{}");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(service.prompts_shown(), 1);
  EXPECT_EQ(service.stored_labels(), std::vector<std::string>{"Kelpa Timer (sign-in)"});
}

// The store's write of a sign-in, given up by the test after `limit` (none then), so that a
// write that never returns fails the test instead of hanging it.
std::optional<std::expected<void, CredentialError>> write_within(
    std::shared_ptr<SecretCredentialStore> store, std::chrono::milliseconds limit) {
  auto outcome = std::make_shared<std::promise<std::expected<void, CredentialError>>>();
  auto written = outcome->get_future();
  std::thread([store, outcome] {
    outcome->set_value(store->write("work.kelpa.timer", "sign-in", "{}"));
  }).detach();
  if (written.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return written.get();
}

// Nobody answers the prompt, or the person says no: the write fails, soon after the prompt's
// limit or at once, answered once, and nothing is kept.
TEST(SecretCredentialStorePrompt, APromptNotAgreedToFailsTheWrite) {
  struct Case {
    std::chrono::milliseconds answer_after;
    bool yes;
    std::string error;
  };
  const Case cases[] = {
      {std::chrono::minutes(5), true, "the credential store did not answer in time"},
      {std::chrono::milliseconds(100), false, "the keyring's prompt was dismissed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fake_desktop::FakeSecretService service(c.answer_after);
    service.set_answer(c.yes);
    ASSERT_TRUE(service.start());
    GioCriticals criticals;
    auto store = std::make_shared<SecretCredentialStore>(
        CredentialItems::program, std::chrono::seconds(5), std::chrono::seconds(2));
    auto written = write_within(store, kelpa::testing::scaled(std::chrono::seconds(15)));
    ASSERT_TRUE(written.has_value()) << "the write never ended";
    ASSERT_FALSE(*written);
    EXPECT_EQ(written->error().message, c.error);
    EXPECT_EQ(service.prompts_shown(), 1);
    EXPECT_EQ(criticals.count(), 0) << "the store's call is answered once";
    EXPECT_TRUE(service.stored_labels().empty());
  }
}

// The store says when the Secret Service is on the bus: at once when it is there, and again each
// time it comes back.
TEST(SecretCredentialStoreReturn, AServiceBackOnTheBusIsNoticed) {
  fake_desktop::FakeSecretService service(std::chrono::milliseconds(100));
  service.set_locked(false);
  ASSERT_TRUE(service.start());
  SecretCredentialStore store;
  int backs = 0;
  store.watch_changes([&] { ++backs; });
  ASSERT_TRUE(kelpa::testing::serve_until([&] { return backs == 1; }));
  service.stop();
  ASSERT_TRUE(service.start());
  EXPECT_TRUE(kelpa::testing::serve_until([&] { return backs == 2; }));
  auto written = kelpa::testing::while_serving(
      [&] { return store.write("work.kelpa.timer", "sign-in", "{}"); });
  EXPECT_TRUE(written) << written.error().message;
  EXPECT_EQ(service.stored_labels().size(), 1u);
}

// A keyring unlocked by another program is noticed, as gnome-keyring signals it, and so is a
// prompt that a call of the store shows, from its start to its end.
TEST(SecretCredentialStoreChanges, AnUnlockElsewhereAndAPromptAreNoticed) {
  fake_desktop::FakeSecretService service(std::chrono::milliseconds(100));
  ASSERT_TRUE(service.start());
  SecretCredentialStore store;
  std::atomic<int> changes = 0;
  std::mutex mutex;
  std::vector<bool> prompts;
  store.watch_changes([&] { ++changes; });
  store.watch_prompts([&](bool shown) {
    std::lock_guard lock(mutex);
    prompts.push_back(shown);
  });
  ASSERT_TRUE(kelpa::testing::serve_until([&] { return changes == 1; }));
  EXPECT_EQ(store.locked(), true);
  service.set_locked(false);
  EXPECT_TRUE(kelpa::testing::serve_until([&] { return changes >= 2; }));
  EXPECT_EQ(store.locked(), false);

  service.set_locked(true);
  ASSERT_TRUE(kelpa::testing::serve_until([&] { return changes >= 3; }));
  auto written = kelpa::testing::while_serving(
      [&] { return store.write("work.kelpa.timer", "sign-in", "{}"); });
  EXPECT_TRUE(written) << written.error().message;
  std::lock_guard lock(mutex);
  EXPECT_EQ(prompts, (std::vector<bool>{true, false}));
}

// The keyring is unlocked by another program while the store's own prompt waits: the call goes
// through then, not when the prompt's limit ends.
TEST(SecretCredentialStoreChanges, AnUnlockElsewhereEndsTheWaitOnAPrompt) {
  fake_desktop::FakeSecretService service(std::chrono::minutes(5));
  ASSERT_TRUE(service.start());
  auto store = std::make_shared<SecretCredentialStore>();
  auto outcome = std::make_shared<std::promise<std::expected<void, CredentialError>>>();
  auto written = outcome->get_future();
  std::thread([store, outcome] {
    outcome->set_value(store->write("work.kelpa.timer", "sign-in", "{}"));
  }).detach();
  ASSERT_TRUE(kelpa::testing::eventually([&] { return service.prompts_shown() == 1; }));
  service.set_locked(false);
  ASSERT_EQ(written.wait_for(kelpa::testing::scaled(std::chrono::seconds(30))),
            std::future_status::ready);
  auto result = written.get();
  EXPECT_TRUE(result) << result.error().message;
  EXPECT_EQ(service.stored_labels(), std::vector<std::string>{"Kelpa Timer (sign-in)"});
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
