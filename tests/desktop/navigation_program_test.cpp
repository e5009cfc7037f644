// The real program on an X server and session bus of its own, against the fake service, with a
// recording default browser: what the web app's links do in the main window, and deep links
// from a second launch.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "support/fake_desktop/fake_notification_server.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/fake_service/fake_browser.hpp"
#include "support/fake_service/fake_service.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_service::Reply;
using kelpa::testing::read_file;

void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::none) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (perms != fs::perms::none) fs::permissions(path, perms, fs::perm_options::add);
}

// A page of the web app that goes on to `script` once it has loaded.
Reply page_that_runs(const std::string& script) {
  return Reply::text(
      200,
      "<!doctype html><title>Today</title><body><p>Today</p><script>" + script + "</script></body>",
      "text/html; charset=utf-8");
}

class NavigationProgramTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    install_recording_browser();
  }

  // The desktop's default browser for this test: a script that notes every URL it is given.
  void install_recording_browser() {
    const fs::path script = root_ / "browser.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browser_log().string() + "'\n",
               fs::perms::owner_exec);
    write_file(root_ / "data" / "applications" / "kelpa-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(root_ / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=kelpa-test-browser.desktop\n"
               "x-scheme-handler/https=kelpa-test-browser.desktop\n");
  }

  fs::path browser_log() const { return root_ / "browser.log"; }

  std::vector<std::string> browsed() const {
    std::vector<std::string> urls;
    std::istringstream lines(read_file(browser_log()));
    for (std::string line; std::getline(lines, line);) urls.push_back(line);
    return urls;
  }

  static std::optional<nlohmann::json> stored_session() {
    auto parsed = nlohmann::json::parse(stored_sign_in(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  }
};

// A signed-out start opens the main window at "/focus"; this page then goes on by itself.
TEST_F(NavigationProgramTest, OutsidePagesFramesAndRedirectsOpenInTheBrowser) {
  service().enqueue("GET", "/go",
                    Reply{.status = 302,
                          .headers = {{"Location", "https://redirected.invalid/r"}},
                          .content_type = "text/plain",
                          .body = "moved"});
  service().enqueue("GET", "/focus",
                    page_that_runs("const f = document.createElement('iframe');"
                                   "f.src = 'https://framed.invalid/f'; document.body.append(f);"
                                   "setTimeout(() => { location.href = '/go'; }, 300);"));
  launch({});
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/go", 1, 30s));
  ASSERT_TRUE(eventually([&] { return browsed().size() >= 2; }, 30s)) << read_file(browser_log());
  EXPECT_EQ(browsed(),
            (std::vector<std::string>{"https://framed.invalid/f", "https://redirected.invalid/r"}));

  // A link to an outside page: the browser gets it, the window stays on the service's page.
  service().enqueue("GET", "/meetings/5",
                    page_that_runs("location.href = 'https://outside.invalid/page?x=1';"));
  GSubprocess* second = launch({"kelpa://open?path=/meetings/5"});
  EXPECT_EQ(exit_code(second), 0);
  ASSERT_TRUE(eventually([&] { return browsed().size() >= 3; }, 30s)) << read_file(browser_log());
  EXPECT_EQ(browsed().back(), "https://outside.invalid/page?x=1");
}

TEST_F(NavigationProgramTest, GoogleSignInGoesToTheBrowserAndTheDesktopAnswerSignsTheWebAppIn) {
  service().enqueue("GET", "/focus",
                    page_that_runs("location.href = '/auth/google?next=/meetings/3';"));
  launch({});
  ASSERT_TRUE(eventually([&] { return !browsed().empty(); }, 30s)) << read_file(browser_log());
  const std::string google = browsed().front();
  EXPECT_TRUE(google.starts_with(service().origin() + "/auth/google?desktop=")) << google;
  // The web view itself never loaded the page: the only visit is the browser's, below.
  EXPECT_TRUE(service().requests_to("GET", "/auth/google").empty());

  auto visit = fake_service::visit_authorize_page(google);
  ASSERT_TRUE(visit) << visit.error();
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/auth/desktop", 1, 30s));
  const auto desktop = service().requests_to("GET", "/auth/desktop").at(0);
  EXPECT_EQ(desktop.query_value("code"), visit->location.substr(visit->location.find("code=") + 5));
  EXPECT_TRUE(desktop.query_value("verifier").has_value());
  EXPECT_EQ(desktop.query_value("next"), "/meetings/3");
  EXPECT_NE(desktop.header("User-Agent").value_or("").find("KelpaDesktop/"), std::string::npos);
}

// The popover's button starts it; the service's sign-in page opens in the main window and sends
// its answer to the loopback listener, which only a waiting sign-in lets through.
TEST_F(NavigationProgramTest, ABrowserSignInThroughTheMainWindowEndsReadyWithTheSessionKept) {
  launch({});
  // The signed-out start's own visit comes first; on a busy machine a press before it would
  // leave the sign-in's visit the only one.
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/focus", 1, 30s));
  ASSERT_TRUE(press_button(KELPA_PRESS_BUTTON, "Sign in"))
      << "no button \"Sign in\" in the popover's mini bar";
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/oauth/authorize", 1, 30s));
  const auto authorize = service().requests_to("GET", "/oauth/authorize").at(0);
  EXPECT_NE(authorize.header("User-Agent").value_or("").find("KelpaDesktop/"), std::string::npos)
      << "the sign-in page should load in the main window";

  ASSERT_TRUE(eventually([&] { return stored_session().has_value(); }, 30s));
  const std::string token = stored_session()->value("accessToken", "");
  ASSERT_FALSE(token.empty());
  // Ready: the timer is read with the kept sign-in, and the main window goes on to the web app.
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& read : service().requests_to("GET", "/api/v1/timer"))
          if (read.header("Authorization") == "Bearer " + token) return true;
        return false;
      },
      30s));
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/focus", 2, 30s))
      << service().requests_to("GET", "/focus").size() << " visit(s) to /focus";
  // Nothing of it went to the browser.
  EXPECT_TRUE(browsed().empty()) << read_file(browser_log());
}

TEST_F(NavigationProgramTest, DeepLinksFromASecondLaunchOpenOnlyGatedPages) {
  GSubprocess* first = launch({"--autostart"});
  ASSERT_TRUE(watcher_.wait_for_items(1));
  GSubprocess* refused = launch({"kelpa://open?path=/login"});
  EXPECT_EQ(exit_code(refused), 0);
  GSubprocess* accepted = launch({"kelpa://open?path=%2Fmeetings%2F9%3F_rsc%3D1%26tab%3Dnotes"});
  EXPECT_EQ(exit_code(accepted), 0);
  ASSERT_TRUE(service().wait_for_requests_to("GET", "/meetings/9", 1, 30s));
  EXPECT_EQ(service().requests_to("GET", "/meetings/9").at(0).raw_query, "tab=notes");
  // The refused link, handed over first, changed nothing.
  EXPECT_TRUE(service().requests_to("GET", "/login").empty());
  EXPECT_TRUE(service().requests_to("GET", "/focus").empty());
  EXPECT_NE(g_subprocess_get_identifier(first), nullptr);
}

}  // namespace
}  // namespace kelpa::desktop_tests
