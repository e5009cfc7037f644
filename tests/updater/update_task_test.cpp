// The update task and "install_update" against a fake update server on 127.0.0.1, with the
// real facility (loopback http let through, as only tests may), a temporary per-user install
// of 0.4.0, the fake clock and a recording restart.

#include "updater/update_task.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "runtime/ui_thread.hpp"
#include "support/fake_platform/fake_clock.hpp"
#include "support/temp_folder.hpp"
#include "support/time_scale.hpp"
#include "support/update_packages/fake_update_server.hpp"
#include "support/update_packages/update_packages.hpp"
#include "updater/install_tree.hpp"
#include "updater/signed_package_facility.hpp"

namespace kelpa::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_packages::make_tar_gz;
using update_packages::package_entries;

class UpdateTask : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.endpoint_template = server_.endpoint_template();
    settings_.public_key = key_.configured_public_key();
    settings_.running_version = "0.4.0";
    settings_.user_agent = "KelpaTimer/0.4.0 (linux)";
    // Target "linux" and arch "x86_64" match the trusted comments that offer() signs, so correctly
    // signed packages fit this install.
    settings_.install = {per_user_root(home_), "linux", "x86_64", {}};
    settings_.allow_loopback_http = true;
    settings_.restart_arguments = {"--autostart"};
    // The returned text becomes the reason install_ready_update reports, so every restart in these
    // tests fails after being recorded.
    settings_.exec = [this](const std::string& launcher, const std::vector<std::string>& argv) {
      execs_.emplace_back(launcher, argv);
      return std::string("the test keeps this process");
    };
    // Installs 0.4.0 from a package marked "A". Offered packages are marked "B".
    auto a =
        install_per_user(settings_.install, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0");
    ASSERT_TRUE(a) << a.error();
    // Points the running program into versions/0.4.0 under the install root, which makes this copy
    // a per-user install.
    settings_.executable = settings_.install.root / "versions/0.4.0/bin/kelpa-timer";
  }

  // Offers `version` with a package that holds `package_version`, signed for `signed_as`.
  void offer(const std::string& version, std::string package_version = {},
             std::string signed_as = {}, const update_packages::TestKey* signer = nullptr) {
    // The defaults make a consistent offer. A different package_version or signed_as builds the
    // replayed or mislabelled packages that later tests expect to be refused.
    if (package_version.empty()) package_version = version;
    if (signed_as.empty()) signed_as = version;
    std::string package = make_tar_gz(package_entries(package_version, "B"));
    std::string signature =
        (signer ? *signer : key_).sign(package, trusted_comment_for("linux", "x86_64", signed_as));
    std::string name = "kelpa-timer-" + version + ".tar.gz";
    server_.serve_package(name, package);
    // The release document links the package under the same name the server serves it by.
    server_.offer(update_packages::release_document(version, server_.package_url(name), signature));
  }

  // Each callback appends under mutex_; lines() and published() return copies taken under the same
  // lock.
  UpdateTaskContext context(SignedPackageFacility& facility) {
    return UpdateTaskContext{facility, updates_, clock_,
                             [this](std::string_view line) {
                               std::lock_guard lock(mutex_);
                               lines_.emplace_back(line);
                             },
                             [this](std::string version) {
                               std::lock_guard lock(mutex_);
                               published_.push_back(std::move(version));
                             }};
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> published() {
    std::lock_guard lock(mutex_);
    return published_;
  }

  const kelpa::testing::TempFolder folder_;
  const fs::path home_ = folder_.path();
  update_packages::FakeUpdateServer server_;
  update_packages::TestKey key_;
  FacilitySettings settings_;
  Updates updates_;
  fake_platform::FakeClock clock_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> published_;
  std::vector<std::pair<std::string, std::vector<std::string>>> execs_;
  runtime::ManualUiThread ui_;  // the test's own thread
};

// Each case gets a fresh facility and counts package downloads first, so only that case's download
// is compared.
TEST_F(UpdateTask, OffersOnlyHigherVersionsAndAsksWithTheRunningOne) {
  struct Case {
    const char* offered;
    bool ready;
  };
  const Case cases[] = {{"0.4.1", true},
                        {"0.4.1-beta.1", true},
                        {"0.4.0", false},
                        {"0.3.9", false},
                        {"0.4.0-beta.1", false}};
  for (const auto& c : cases) {
    SignedPackageFacility facility(settings_);
    auto ctx = context(facility);
    offer(c.offered);
    std::size_t downloads = server_.count_starting("GET /packages/");
    auto version = fetch_ready_update(ctx);
    EXPECT_EQ(version.has_value(), c.ready) << c.offered;
    if (version) {
      EXPECT_EQ(*version, c.offered);
    }
    if (c.ready) {
      // The server logs a request only after answering, so the count is awaited before it is
      // compared.
      EXPECT_TRUE(server_.wait_for_requests("GET /packages/", downloads + 1)) << c.offered;
    }
    EXPECT_EQ(server_.count_starting("GET /packages/") - downloads, c.ready ? 1u : 0u) << c.offered;
    // A ready update must also be in updates_. take() empties the slot for the next case.
    auto slot = updates_.take();
    EXPECT_EQ(slot.has_value(), c.ready) << c.offered;
    if (slot) {
      EXPECT_EQ(slot->release.version_text, c.offered);
    }
  }
  EXPECT_TRUE(lines().empty()) << lines().front();
  // The first query carries arch, target and the running version.
  EXPECT_EQ(server_.requests().front(),
            "GET /api/v1/timer/update?arch=x86_64&target=linux&version=0.4.0");
}

TEST_F(UpdateTask, WaitsTwentySecondsThenSixHoursWhileNothingIsOffered) {
  // With waits held, each wait on the fake clock blocks until advance() covers it, so the test
  // sees every wait the task starts.
  clock_.hold_waits(true);
  SignedPackageFacility facility(settings_);
  auto ctx = context(facility);
  std::jthread task([&](std::stop_token stop) { run_updater(ctx, stop); });
  ASSERT_TRUE(clock_.await_waits(1));
  // The task waits 20 s before its first request, so the server has seen nothing yet.
  EXPECT_EQ(clock_.waits()[0], 20s);
  EXPECT_TRUE(server_.requests().empty());
  clock_.advance(20s);
  ASSERT_TRUE(clock_.await_waits(2));
  // With nothing offered, the next wait is 21,600 s, which is six hours.
  EXPECT_EQ(clock_.waits()[1], 21'600s);
  // The server logs a request after its answer has gone out.
  EXPECT_TRUE(server_.wait_for_requests("GET /api/v1/timer/update", 1));
  EXPECT_EQ(server_.count_starting("GET /api/v1/timer/update"), 1u);
  clock_.advance(21'600s);
  ASSERT_TRUE(clock_.await_waits(3));
  EXPECT_TRUE(server_.wait_for_requests("GET /api/v1/timer/update", 2));
  EXPECT_EQ(server_.count_starting("GET /api/v1/timer/update"), 2u);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(published().empty());
  // Stopping ends the held wait; the jthread's destructor then joins the task.
  task.request_stop();
}

TEST_F(UpdateTask, ABadSignatureLeavesNothingAndTheNextAttemptDownloadsAgain) {
  clock_.hold_waits(true);
  update_packages::TestKey stranger;
  // Signed by a key other than the configured one.
  offer("0.5.0", {}, {}, &stranger);
  SignedPackageFacility facility(settings_);
  auto ctx = context(facility);
  std::jthread task([&](std::stop_token stop) { run_updater(ctx, stop); });
  ASSERT_TRUE(clock_.await_waits(1));
  clock_.advance(20s);
  ASSERT_TRUE(clock_.await_waits(2));
  // One line per failed attempt. The second line, after the next six-hour wait, shows the failure
  // is reported again.
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0],
            "Kelpa Timer couldn't download 0.5.0: the package was signed with another key");
  EXPECT_FALSE(updates_.take());
  clock_.advance(21'600s);
  ASSERT_TRUE(clock_.await_waits(3));
  // A second download shows the refused package wasn't kept.
  EXPECT_TRUE(server_.wait_for_requests("GET /packages/", 2));
  EXPECT_EQ(server_.count_starting("GET /packages/"), 2u);
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_TRUE(published().empty());
  task.request_stop();
}

TEST_F(UpdateTask, AfterAnUpdateIsReadyTheTaskPublishesItAndAsksNoMore) {
  offer("0.5.0");
  SignedPackageFacility facility(settings_);
  auto ctx = context(facility);
  // The clock ends each wait at once; the task must still end by itself.
  auto ended = std::async(std::launch::async, [&] { run_updater(ctx, {}); });
  // Only one 20 s wait shows the task returned after publishing 0.5.0 instead of waiting six
  // hours. The 60 s only bounds how long the test waits.
  ASSERT_EQ(ended.wait_for(kelpa::testing::scaled(60s)), std::future_status::ready);
  EXPECT_EQ(published(), std::vector<std::string>{"0.5.0"});
  EXPECT_EQ(clock_.waits(), std::vector<runtime::Millis>{20s});
  EXPECT_TRUE(server_.wait_for_requests("GET /packages/", 1));
  // Offering 0.6.0 after the task has ended must bring no new query or download.
  offer("0.6.0");
  EXPECT_EQ(server_.count_starting("GET /api/v1/timer/update"), 1u);
  EXPECT_EQ(server_.count_starting("GET /packages/"), 1u);
}

TEST_F(UpdateTask, ReplayedOrMislabelledPackagesAreNeverMadeReady) {
  struct Case {
    const char* name;
    std::string offered, package, signed_as;
    const char* error;
  };
  // The first package's trusted comment names 0.5.0 while 0.6.0 is offered. The second is signed
  // as 0.6.0, but what it holds is 0.5.0.
  const Case cases[] = {
      {"an old package signed as old, offered as new", "0.6.0", "0.5.0", "0.5.0",
       "Kelpa Timer couldn't download 0.6.0: the package is signed as another version"},
      {"a package signed as new that holds an old version", "0.6.0", "0.5.0", "0.6.0",
       "Kelpa Timer couldn't download 0.6.0: the package holds version 0.5.0, not 0.6.0"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    offer(c.offered, c.package, c.signed_as);
    SignedPackageFacility facility(settings_);
    auto ctx = context(facility);
    EXPECT_FALSE(fetch_ready_update(ctx)) << c.name;
    EXPECT_EQ(lines(), std::vector<std::string>{c.error}) << c.name;
    EXPECT_FALSE(updates_.take()) << c.name;
  }
}

TEST_F(UpdateTask, WhatComesFromOutsideIsCheckedBeforeItIsUsed) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* line;
  };
  // Cases: a version with a "v" prefix and an escape sequence, refused before any download; a
  // validly signed package on plain http; and an empty object lacking every required member.
  const Case cases[] = {
      {"a version that isn't one",
       [&] {
         server_.offer(R"({"version": "v0.5.0\u001b[31m", "url": "https://x", "signature": ""})");
       },
       "Kelpa Timer couldn't ask for an update: the offered version isn't a version"},
      {"a package on plain http",
       [&] {
         std::string signature = key_.sign("x", trusted_comment_for("linux", "x86_64", "0.5.0"));
         server_.offer(
             update_packages::release_document("0.5.0", "http://example.com/p.tar.gz", signature));
       },
       "Kelpa Timer couldn't download 0.5.0: the package's address isn't an https address"},
      {"a document without its members", [&] { server_.offer("{}"); },
       "Kelpa Timer couldn't ask for an update: the release document lacks its version, url or "
       "signature"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    c.prepare();
    SignedPackageFacility facility(settings_);
    auto ctx = context(facility);
    EXPECT_FALSE(fetch_ready_update(ctx)) << c.name;
    EXPECT_EQ(lines(), std::vector<std::string>{c.line}) << c.name;
  }
  // Without the test seam even the loopback endpoint is refused: updates come over https only.
  lines_.clear();
  // Only this setting lets loopback http through. Without it, the fake server's http endpoint
  // itself is refused.
  settings_.allow_loopback_http = false;
  SignedPackageFacility strict(settings_);
  auto ctx = context(strict);
  EXPECT_FALSE(fetch_ready_update(ctx));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "Kelpa Timer couldn't ask for an update: the update endpoint isn't an "
                         "https address"});
}

TEST_F(UpdateTask, ACopyThatIsNotAPerUserInstallNeverLooksForUpdates) {
  // An executable outside the per-user root. The task logs why and sends no request.
  settings_.executable = "/usr/bin/kelpa-timer";
  SignedPackageFacility facility(settings_);
  auto ctx = context(facility);
  EXPECT_FALSE(fetch_ready_update(ctx));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(
      lines()[0].starts_with("Kelpa Timer can't update itself: this copy "
                             "(/usr/bin/kelpa-timer) is not a per-user install"))
      << lines()[0];
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateTask, InstallSwapsCurrentRestartsByTheStableLauncherAndKeepsThePairOnFailure) {
  SignedPackageFacility facility(settings_);
  // Before any fetch nothing is ready, and the error says so.
  EXPECT_EQ(install_ready_update(facility, updates_, ui_).error(), "No update is ready yet.");
  offer("0.5.0");
  auto ctx = context(facility);
  ASSERT_EQ(fetch_ready_update(ctx), "0.5.0");
  // The restart goes through current/bin rather than versions/0.5.0, so it runs whatever version
  // current points to.
  const std::string launcher = (settings_.install.root / "current/bin/kelpa-timer").string();
  // Both attempts switch current to versions/0.5.0 and call exec with the launcher and the restart
  // arguments. Exec's failure keeps the prepared update, so the second attempt runs again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto outcome = install_ready_update(facility, updates_, ui_);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Kelpa Timer couldn't update: the test keeps this process");
    ASSERT_EQ(execs_.size(), static_cast<std::size_t>(attempt));
    EXPECT_EQ(execs_.back().first, launcher);
    EXPECT_EQ(execs_.back().second, (std::vector<std::string>{launcher, "--autostart"}));
    EXPECT_EQ(fs::read_symlink(settings_.install.root / "current"), "versions/0.5.0");
  }
  // The retry used the kept package: nothing was downloaded again.
  EXPECT_TRUE(server_.wait_for_requests("GET /packages/", 1));
  EXPECT_EQ(server_.count_starting("GET /packages/"), 1u);
  // After both failures the update is still in updates_. Taking it empties the slot, so the next
  // install reports nothing ready.
  auto kept = updates_.take();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->release.version_text, "0.5.0");
  EXPECT_EQ(install_ready_update(facility, updates_, ui_).error(), "No update is ready yet.");
}

// Installed from a worker, the package is unpacked there and the restart waits for the UI
// thread, where it runs.
TEST_F(UpdateTask, InstallUnpacksOnTheCallersThreadAndRestartsOnTheUiThread) {
  SignedPackageFacility facility(settings_);
  offer("0.5.0");
  auto ctx = context(facility);
  ASSERT_EQ(fetch_ready_update(ctx), "0.5.0");
  // The install runs on a worker while this thread plays the UI thread through ui_.
  auto installing =
      std::async(std::launch::async, [&] { return install_ready_update(facility, updates_, ui_); });
  const auto end = std::chrono::steady_clock::now() + kelpa::testing::scaled(20s);
  // Polls until the install has queued its restart, for at most scaled 20 s.
  while (ui_.pending() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  // At this point current already points to the new version, but exec hasn't run and the install
  // hasn't returned.
  EXPECT_EQ(ui_.pending(), 1u);
  EXPECT_EQ(fs::read_symlink(settings_.install.root / "current"), "versions/0.5.0");
  EXPECT_TRUE(execs_.empty());
  EXPECT_EQ(installing.wait_for(0s), std::future_status::timeout);
  // The UI thread's turn; the install then answers.
  while (installing.wait_for(5ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < end + kelpa::testing::scaled(10s))
    ui_.run_pending();
  // The loop above ran the queued UI work, which let the restart happen, so the install has
  // returned exec's failure.
  ASSERT_EQ(installing.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(installing.get().error(), "Kelpa Timer couldn't update: the test keeps this process");
  EXPECT_EQ(execs_.size(), 1u);
}

}  // namespace
}  // namespace kelpa::updater
