// The real program started while the keyring that holds its sign-in is locked, as on a desktop
// that logs in by itself: gnome-keyring asks for its password in its own prompt on the test's X
// server, and the test answers it as a person would.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "desktop/tray_item.hpp"
#include "support/time_scale.hpp"
#include "support/x_windows.hpp"
#include "util/crypto.hpp"

namespace kelpa::desktop_tests {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrompt = "^Unlock Login Keyring$";

class LockedKeyringProgramTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
  }
  void TearDown() override {
    // The next test finds the keyring as the suite left it: unlocked.
    if (!windows_named(kPrompt).empty()) answer_prompt(true);
    ProgramFixture::TearDown();
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // Whether a call on the session bus answers true.
  static bool bus_says_true(const std::string& call) {
    return run_tool("dbus-send --session --print-reply " + call).find("boolean true") !=
           std::string::npos;
  }

  // gnome-keyring's prompter, which the tests' bus does not start by itself. It ends on its
  // own a while after its last prompt; one started while another runs ends at once.
  void start_prompter() {
    ASSERT_NE(launch_file("/usr/libexec/gcr-prompter", {}), nullptr);
    // A prompt before the prompter is on the bus ends at once, as turned down.
    ASSERT_TRUE(eventually([] {
      return bus_says_true(
          "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
          "string:org.gnome.keyring.SystemPrompter");
    }));
  }

  // Locks the login keyring, as it is after a login that did not unlock it.
  void lock_keyring() {
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
              0);
  }

  bool prompt_shown() {
    return eventually([] { return !windows_named(kPrompt).empty(); }, kelpa::testing::scaled(60s));
  }

  // Types the keyring's password and presses Return, or presses Escape; again while the prompt
  // is still there (keys sent while it was still being mapped are lost).
  static bool answer_prompt(bool unlock) {
    return eventually([&] {
      const auto ids = windows_named(kPrompt);
      if (ids.empty()) return true;
      const std::string& id = ids.front();
      run_tool("xdotool windowfocus --sync " + id + " 2>/dev/null");
      if (unlock) {
        // What an earlier try typed is cleared first.
        run_tool("xdotool key --window " + id + " ctrl+a BackSpace");
        run_tool("xdotool type --window " + id + " kelpa-test");
        run_tool("xdotool key --window " + id + " Return");
      } else {
        run_tool("xdotool key --window " + id + " Escape");
      }
      return eventually([] { return windows_named(kPrompt).empty(); }, 2s);
    });
  }

  static bool keyring_locked() {
    return bus_says_true(
        "--dest=org.freedesktop.secrets /org/freedesktop/secrets/collection/login "
        "org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection "
        "string:Locked");
  }

  // The program launched with `args` on a locked keyring; null unless its start's prompt shows.
  GSubprocess* launch_on_locked_keyring(const std::vector<std::string>& args) {
    start_prompter();
    lock_keyring();
    GSubprocess* program = launch(args);
    if (program == nullptr || !prompt_shown()) return nullptr;
    return program;
  }

  // Unlocks the keyring through another program's prompt, as the person would.
  void unlock_keyring() {
    if (!keyring_locked()) return;
    start_prompter();
    ASSERT_NE(launch_file("/usr/bin/secret-tool",
                          {"lookup", "service", "work.kelpa.timer", "account", "sign-in"}),
              nullptr);
    ASSERT_TRUE(prompt_shown());
    ASSERT_TRUE(answer_prompt(true));
  }

  // The refresh token of the kept sign-in; empty when there is none.
  static std::string stored_refresh_token() {
    auto session = nlohmann::json::parse(stored_sign_in(), nullptr, false);
    return session.is_object() ? session.value("refreshToken", "") : "";
  }

  // What a sign-out the keyring refused in an earlier run leaves in the data folder: this
  // computer's record naming the kept sign-in.
  void record_refused_sign_out(const std::string& refresh_token) {
    std::ifstream machine("/etc/machine-id");
    std::string id;
    std::getline(machine, id);
    const auto folder = root_ / "data" / "work.kelpa.timer";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("signed-out." + id))
        << util::base64url_encode(util::sha256(refresh_token)) << "\n";
  }

  void quit(const std::string& item) {
    auto entries = menu(bus_, item, string_property(bus_, item, "Menu"));
    ASSERT_EQ(entries.size(), 5u);
    click_menu(bus_, item, string_property(bus_, item, "Menu"), entries[4].id);
  }

  bool sign_out_enabled(const std::string& item) {
    auto entries = menu(bus_, item, string_property(bus_, item, "Menu"));
    return entries.size() == 5 && entries[3].label == "Sign out" && entries[3].enabled;
  }

  GDBusConnection* bus_ = nullptr;
};

// The tray comes while the keyring asks; the sign-in is taken once the person unlocks it.
TEST_F(LockedKeyringProgramTest, TheTrayComesAtOnceAndTheUnlockSignsIn) {
  store_session();
  GSubprocess* program = launch_on_locked_keyring({"--autostart"});
  ASSERT_NE(program, nullptr) << "no prompt";
  const std::string item = tray_item();
  ASSERT_FALSE(item.empty()) << "no tray while the keyring asks";
  EXPECT_FALSE(sign_out_enabled(item));
  EXPECT_EQ(service().requests_to("GET", "/api/v1/timer").size(), 0u);

  answer_prompt(true);
  EXPECT_TRUE(eventually([&] { return sign_out_enabled(item); }, kelpa::testing::scaled(30s)));
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/api/v1/timer", 1, 20s));
  EXPECT_FALSE(stored_sign_in().empty());
  quit(item);
  EXPECT_EQ(exit_code(program), 0);
}

// The prompt turned down leaves the program signed out; the keyring unlocked later for another
// program's sake brings the sign-in in.
TEST_F(LockedKeyringProgramTest, APromptTurnedDownWaitsForAnUnlockElsewhere) {
  store_session();
  GSubprocess* program = launch_on_locked_keyring({"--autostart"});
  ASSERT_NE(program, nullptr) << "no prompt";
  const std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  answer_prompt(false);
  ASSERT_TRUE(eventually([] { return windows_named(kPrompt).empty(); }));
  EXPECT_FALSE(sign_out_enabled(item));

  // Another program asks the keyring; the person unlocks it there.
  unlock_keyring();
  EXPECT_TRUE(eventually([&] { return sign_out_enabled(item); }, kelpa::testing::scaled(30s)));
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/api/v1/timer", 1, 20s));
  quit(item);
  EXPECT_EQ(exit_code(program), 0);
}

// A quit while the start's read waits for the keyring: nobody is left to take the answer, so
// the prompt goes with the program.
TEST_F(LockedKeyringProgramTest, AQuitTakesTheStartsPromptAway) {
  store_session();
  GSubprocess* program = launch_on_locked_keyring({"--autostart"});
  ASSERT_NE(program, nullptr) << "no prompt";
  const std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  quit(item);
  EXPECT_EQ(exit_code(program), 0);
  EXPECT_TRUE(eventually([] { return windows_named(kPrompt).empty(); }, 10s))
      << "the start's prompt outlived the program";
  unlock_keyring();
}

// An earlier run's sign-out the keyring refused, a locked keyring at this start, and a sign-in
// the user makes while the start's prompt shows: the unlock keeps that sign-in, and removes
// only the one signed out of.
TEST_F(LockedKeyringProgramTest, ASignInMadeWhileTheStartWaitsIsKept) {
  store_session();
  const std::string signed_out_of = stored_refresh_token();
  ASSERT_FALSE(signed_out_of.empty());
  record_refused_sign_out(signed_out_of);
  GSubprocess* program = launch_on_locked_keyring({});
  ASSERT_NE(program, nullptr) << "no prompt";
  ASSERT_TRUE(press_button(KELPA_PRESS_BUTTON, "Sign in"))
      << "no button \"Sign in\" in the popover's mini bar";
  ASSERT_TRUE(service().wait_for_requests_to("POST", "/api/oauth/token", 1, 30s));
  const std::string item = tray_item();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(eventually([&] { return sign_out_enabled(item); }, kelpa::testing::scaled(30s)));

  answer_prompt(true);
  ASSERT_TRUE(eventually([] { return windows_named(kPrompt).empty(); }));
  // The new sign-in reaches the keyring and stays there, through the quit.
  EXPECT_TRUE(eventually(
      [&] {
        const std::string kept = stored_refresh_token();
        return !kept.empty() && kept != signed_out_of;
      },
      kelpa::testing::scaled(30s)));
  quit(item);
  EXPECT_EQ(exit_code(program), 0);
  const std::string kept = stored_refresh_token();
  EXPECT_FALSE(kept.empty()) << "the sign-in made while the start waited was removed";
  EXPECT_NE(kept, signed_out_of);
}

}  // namespace
}  // namespace kelpa::desktop_tests
