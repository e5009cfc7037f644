// The real program updates itself: version A is installed per user by the program's own
// installer, the fake update service offers B (the same program, packaged with another
// manifest version, signed with a key made for this run), and "Restart to update" in the
// popover restarts into B by the stable launcher. The launcher, link handler and open-at-login
// entry keep pointing at the stable path, and a link handed to it reaches the updated program.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/desktop_tools.hpp"
#include "support/fake_service/fake_service.hpp"
#include "support/update_packages/fake_update_server.hpp"
#include "support/update_packages/update_packages.hpp"

namespace kelpa::desktop_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_packages::TarEntry;

const fs::path kProgram = KELPA_PROGRAM;
const fs::path kShare = KELPA_SHARE;
const fs::path kPressButton = KELPA_PRESS_BUTTON;

using kelpa::testing::read_file;

// The build's own program and share/ tree as a package of `version`.
std::string package_of_this_build(const std::string& version) {
  nlohmann::ordered_json manifest = {
      {"name", "kelpa-timer"}, {"version", version}, {"target", "linux"}, {"arch", "x86_64"}};
  std::vector<TarEntry> entries{
      {"kelpa-timer.json", TarEntry::Kind::file, 0644, manifest.dump()},
      {"bin/kelpa-timer", TarEntry::Kind::file, 0755, read_file(kProgram)}};
  for (const auto& file : fs::recursive_directory_iterator(kShare)) {
    if (!file.is_regular_file()) continue;
    entries.push_back({"share/" + fs::relative(file.path(), kShare).string(), TarEntry::Kind::file,
                       0644, read_file(file.path())});
  }
  return update_packages::make_tar_gz(entries);
}

class UpdateEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    setenv("KELPA_TEST_UPDATE_ENDPOINT", updates_.endpoint_template().c_str(), 1);
    setenv("KELPA_TEST_UPDATE_PUBKEY", key_.configured_public_key().c_str(), 1);
    // The full popover (not its mini bar), which shows the update banner.
    write_settings({{"mini", false}});
  }

  // Presses the popover's button or menu item of that name, as assistive technology does.
  static bool press(const std::string& name) { return press_button(kPressButton, name); }

  // Text files open with a handler that writes down what it was given.
  void record_text_handler() {
    std::ofstream(root_ / "recorder.sh")
        << "#!/bin/sh\necho \"$1\" >> " << (root_ / "opened").string() << "\n";
    fs::permissions(root_ / "recorder.sh", fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/kelpa-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
        << (root_ / "recorder.sh").string() << " %f\nMimeType=text/plain;\nNoDisplay=true\n";
    ASSERT_EQ(std::system("xdg-mime default kelpa-test-recorder.desktop text/plain"), 0);
  }

  // The file the process runs, as the system sees it.
  static fs::path running_file(GSubprocess* process) {
    const char* pid = g_subprocess_get_identifier(process);
    if (pid == nullptr) return {};
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc") / pid / "exe", ec);
  }

  update_packages::FakeUpdateServer updates_;
  update_packages::TestKey key_;
};

TEST_F(UpdateEndToEnd, InstallUpdateRestartsIntoTheNewVersionByTheStableLauncher) {
  const fs::path install = root_ / "data/kelpa-timer";
  const fs::path launcher = install / "current/bin/kelpa-timer";
  // Open at login is on before the install; the installer points it at the stable launcher.
  fs::create_directories(root_ / "config/autostart");
  std::ofstream(root_ / "config/autostart/work.kelpa.timer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Kelpa Timer\nExec=/old/kelpa-timer --autostart\n";

  // A: installed by the program's own installer.
  std::ofstream(root_ / "a.tar.gz", std::ios::binary) << package_of_this_build("0.4.0");
  ASSERT_EQ(exit_code(launch({"--install", (root_ / "a.tar.gz").string()}), 60s), 0);
  ASSERT_EQ(fs::read_symlink(install / "current"), "versions/0.4.0");
  const std::string menu = read_file(root_ / "data/applications/work.kelpa.timer.desktop");
  EXPECT_NE(menu.find("Exec=" + launcher.string() + "\n"), std::string::npos) << menu;
  // The icons are copied into the user's own theme and named, so menus pick the size they need.
  EXPECT_NE(menu.find("Icon=work.kelpa.timer\n"), std::string::npos) << menu;
  EXPECT_TRUE(fs::exists(root_ / "data/icons/hicolor/256x256/apps/work.kelpa.timer.png"));
  EXPECT_EQ(run_tool("desktop-file-validate " +
                     (root_ / "data/applications/work.kelpa.timer.desktop").string() + " 2>&1"),
            "");
  const std::string handler =
      read_file(root_ / "data/applications/work.kelpa.timer-url-handler.desktop");
  EXPECT_NE(handler.find("Exec=" + launcher.string() + " %u"), std::string::npos) << handler;
  EXPECT_EQ(run_tool("xdg-mime query default x-scheme-handler/kelpa"),
            "work.kelpa.timer-url-handler.desktop");
  const std::string autostart = read_file(root_ / "config/autostart/work.kelpa.timer.desktop");
  EXPECT_NE(autostart.find("Exec=" + launcher.string() + " --autostart"), std::string::npos)
      << autostart;

  record_text_handler();

  // B: offered by the fake update service.
  const std::string package = package_of_this_build("0.5.0");
  updates_.serve_package("b.tar.gz", package);
  updates_.offer(update_packages::release_document(
      "0.5.0", updates_.package_url("b.tar.gz"),
      key_.sign(package, "product:kelpa-timer\ttarget:linux\tarch:x86_64\tversion:0.5.0")));

  GSubprocess* program = launch_file(launcher, {});
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(eventually(
      [&] { return running_file(program) == install / "versions/0.4.0/bin/kelpa-timer"; }, 10s))
      << running_file(program);
  ASSERT_TRUE(updates_.wait_for_requests("GET /packages/b.tar.gz", 1, 120));
  EXPECT_EQ(updates_.requests().front(),
            "GET /api/v1/timer/update?arch=x86_64&target=linux&version=0.4.0");
  ASSERT_TRUE(eventually([] { return !popover_window().empty(); }, 60s));
  ASSERT_TRUE(watcher_.wait_for_items(1));

  // The popover's "Restart to update", pressed as assistive technology does.
  const fs::path updated = install / "versions/0.5.0/bin/kelpa-timer";
  ASSERT_TRUE(press("Restart to update")) << "no button \"Restart to update\" in the popover";
  bool restarted = eventually([&] { return running_file(program) == updated; }, 30s);
  ASSERT_TRUE(restarted) << running_file(program);
  EXPECT_EQ(fs::read_symlink(install / "current"), "versions/0.5.0");
  EXPECT_NE(g_subprocess_get_identifier(program), nullptr);  // the same process, now running B

  // The updated program holds the single instance again (it takes it before it shows its tray
  // icon): a link given to the stable launcher is handed over and opened.
  ASSERT_TRUE(watcher_.wait_for_items(2));
  EXPECT_NE(watcher_.items()[1].sender, watcher_.items()[0].sender);
  ASSERT_TRUE(fs::exists(instance_folder() / "instance.sock"));
  EXPECT_EQ(exit_code(launch_file(launcher, {"kelpa://open?path=/meetings/7"}), 60s), 0);
  EXPECT_TRUE(service().wait_for_requests_to("GET", "/meetings/7", 1, 30s));
  EXPECT_NE(read_file(root_ / "data/applications/work.kelpa.timer-url-handler.desktop")
                .find("Exec=" + launcher.string() + " %u"),
            std::string::npos);

  // The restarted program shows its popover again, and its "Licences" opens the new version's
  // notices with the desktop's handler of text files.
  EXPECT_TRUE(eventually([] { return !popover_window().empty(); }, 60s));
  ASSERT_TRUE(press("More"));
  ASSERT_TRUE(press("Licences"));
  // The handler's shell makes the file before it writes the line: wait for the whole line.
  ASSERT_TRUE(eventually([&] { return read_file(root_ / "opened").ends_with('\n'); }, 30s));
  EXPECT_EQ(read_file(root_ / "opened"),
            (install / "versions/0.5.0/share/kelpa-timer/third-party-notices.txt").string() + "\n");
}

// An older package installed by hand: the program says that nothing changed and how to go back
// with commands that are there to run, and ends with a failure; the installed version and its
// entries stay as they were. A newer one says when the copy already running takes it up.
TEST_F(UpdateEndToEnd, InstallingAnOlderPackageByHandSaysSoAndChangesNothing) {
  const fs::path install = root_ / "data/kelpa-timer";
  const fs::path launcher = install / "current/bin/kelpa-timer";
  const fs::path menu = root_ / "data/applications/work.kelpa.timer.desktop";
  const fs::path older_package = root_ / "a.tar.gz";
  std::ofstream(root_ / "b.tar.gz", std::ios::binary) << package_of_this_build("0.5.0");
  std::ofstream(older_package, std::ios::binary) << package_of_this_build("0.4.0");
  EXPECT_EQ(
      run_tool("'" + kProgram.string() + "' --install '" + (root_ / "b.tar.gz").string() + "'"),
      "Kelpa Timer 0.5.0 is installed; it starts with " + launcher.string() +
          ". A copy running now stays as it was: quit it from its tray menu and start it "
          "again to use 0.5.0.");
  ASSERT_EQ(fs::read_symlink(install / "current"), "versions/0.5.0");
  ASSERT_TRUE(fs::remove(menu));  // an install would write it again

  const std::string refused = "Kelpa Timer didn't install " + older_package.string() +
                              ": its version 0.4.0 is older than the installed 0.5.0, so "
                              "nothing changed. To go back to 0.4.0, run " +
                              launcher.string() +
                              " --uninstall (your sign-in and settings stay), then ";
  // From a copy outside the install, that copy installs it; from the installed one, which the
  // uninstall removes, a checkout's release program does.
  const std::pair<fs::path, std::string> runs[] = {
      {kProgram, kProgram.string() + " --install " + older_package.string()},
      {launcher,
       "make install-user in that release's checkout, or build-release/src/kelpa-timer "
       "--install " +
           older_package.string() + " in any checkout after make release"}};
  for (const auto& [program, reinstall] : runs) {
    SCOPED_TRACE(program);
    GSubprocess* older = launch_file(program, {"--install", older_package.string()}, {},
                                     G_SUBPROCESS_FLAGS_STDERR_PIPE);
    ASSERT_NE(older, nullptr);
    auto said = ErrorLines::read_from(older);
    const int code = exit_code(older, 60s);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    EXPECT_EQ(fs::read_symlink(install / "current"), "versions/0.5.0");
    EXPECT_FALSE(fs::exists(install / "versions/0.4.0"));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_TRUE(eventually([&] { return said->count(refused + reinstall) == 1; }))
        << refused + reinstall;
  }
}

}  // namespace
}  // namespace kelpa::desktop_tests
