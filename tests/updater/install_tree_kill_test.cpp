// The install tree on file systems as users have them (rename flags refused, as NFS and FUSE
// answer, or only the swap refused), killed before each of its renames in turn: `current` names
// a whole version after every kill, a start mends what the kill left, and the next install
// completes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/update_packages/update_packages.hpp"

namespace kelpa::updater {
namespace {

namespace fs = std::filesystem;
using kelpa::testing::read_file;
using update_packages::make_tar_gz;
using update_packages::package_entries;
using update_packages::TarEntry;

// A package of `version` whose program reads `label`, with enough files that a half-unpacked
// copy would show.
std::string package(const std::string& version, const std::string& label) {
  auto entries = package_entries(version, label);
  for (int i = 0; i < 12; ++i) {
    entries.push_back({"share/kelpa-timer/part-" + std::to_string(i), TarEntry::Kind::file, 0644,
                       label + " part " + std::to_string(i)});
  }
  return make_tar_gz(entries);
}

struct Outcome {
  bool killed = false;
  int status = -1;  // the exit status when not killed
};

// Runs the driver with the shim preloaded.
Outcome drive(const std::vector<std::string>& args, const std::string& flags,
              std::optional<int> kill_at = std::nullopt) {
  pid_t child = fork();
  if (child == 0) {
    setenv("LD_PRELOAD", KELPA_RENAME_SHIM, 1);
    if (!flags.empty()) setenv("KELPA_RENAME_FLAGS", flags.c_str(), 1);
    if (kill_at) setenv("KELPA_KILL_AT_RENAME", std::to_string(*kill_at).c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KELPA_INSTALL_TREE_DRIVER)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {};
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return {true, -1};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Empty when `current` names a whole version whose program reads one of `labels`; otherwise
// what is wrong.
std::string whole_current(const fs::path& root, const std::set<std::string>& labels) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(root / "current", ec);
  if (ec) return "current is no link";
  const fs::path folder = root / link;
  const std::string label = read_file(folder / "bin/kelpa-timer");
  if (!labels.contains(label)) return "current (" + link.string() + ") runs \"" + label + "\"";
  if (!fs::exists(folder / "kelpa-timer.json") ||
      !fs::exists(folder / "share/kelpa-timer/third-party-notices.txt"))
    return "current (" + link.string() + ") lacks files";
  for (int i = 0; i < 12; ++i) {
    const std::string part = "share/kelpa-timer/part-" + std::to_string(i);
    if (read_file(folder / part) != label + " part " + std::to_string(i))
      return "current (" + link.string() + ") has a torn " + part;
  }
  return {};
}

TEST(InstallTreeKilled, CurrentNamesAWholeVersionAfterAKillAtEveryRename) {
  struct Case {
    const char* name;
    const char* flags;  // of the file system: "none", "no-exchange", "" for all
    std::function<void(const fs::path& root, const std::string& flags)> before;
    std::set<std::string> before_labels;  // what `current` may run before the install
    std::string before_link;              // where `current` points then; empty for nowhere
  };
  const std::string new_package = package("0.6.0", "NEW 0.6.0");
  const kelpa::testing::TempFolder folder;
  const fs::path packages = folder.path() / "packages";
  fs::create_directories(packages);
  std::ofstream(packages / "new.tar.gz", std::ios::binary) << new_package;
  std::ofstream(packages / "old.tar.gz", std::ios::binary) << package("0.6.0", "OLD 0.6.0");
  std::ofstream(packages / "earlier.tar.gz", std::ios::binary) << package("0.5.0", "0.5.0");
  auto installed = [&](const std::string& which) {
    return [&, which](const fs::path& root, const std::string& flags) {
      ASSERT_EQ(drive({"install", root.string(), (packages / which).string()}, flags).status, 0);
    };
  };
  const Case cases[] = {
      {"a first install, no rename flags",
       "none",
       [](const fs::path&, const std::string&) {},
       {},
       ""},
      {"an update, no rename flags",
       "none",
       installed("earlier.tar.gz"),
       {"0.5.0"},
       "versions/0.5.0"},
      {"the same version again, no rename flags",
       "none",
       installed("old.tar.gz"),
       {"OLD 0.6.0"},
       "versions/0.6.0"},
      {"the same version again, no swap",
       "no-exchange",
       installed("old.tar.gz"),
       {"OLD 0.6.0"},
       "versions/0.6.0"},
      {"the same version again, all flags",
       "",
       installed("old.tar.gz"),
       {"OLD 0.6.0"},
       "versions/0.6.0"},
      {"a planted version folder, no rename flags",
       "none",
       [](const fs::path& root, const std::string&) {
         fs::create_directories(root / "versions/0.6.0/bin");
         std::ofstream(root / "versions/0.6.0/bin/kelpa-timer") << "PLANTED";
       },
       {},
       ""},
  };
  for (const auto& c : cases) {
    bool completed = false;
    for (int kill_at = 1; kill_at <= 40 && !completed; ++kill_at) {
      SCOPED_TRACE(std::string(c.name) + ", killed before rename " + std::to_string(kill_at));
      const fs::path root = folder.path() / "kelpa-timer";
      fs::remove_all(root);
      c.before(root, c.flags);
      const std::vector<std::string> install{"install", root.string(),
                                             (packages / "new.tar.gz").string()};
      const Outcome first = drive(install, c.flags, kill_at);
      if (!first.killed) {
        ASSERT_EQ(first.status, 0);
        completed = true;
      } else {
        std::set<std::string> may_run = c.before_labels;
        may_run.insert("NEW 0.6.0");
        if (!c.before_link.empty() || fs::is_symlink(root / "current")) {
          ASSERT_EQ(whole_current(root, may_run), "");
        }
        // A start mends: `current` is on a version's own folder again, whole.
        ASSERT_EQ(drive({"start", root.string()}, c.flags).status, 0);
        if (fs::is_symlink(root / "current")) {
          ASSERT_EQ(whole_current(root, may_run), "");
          const std::string link = fs::read_symlink(root / "current").string();
          EXPECT_TRUE(link == "versions/0.6.0" || link == c.before_link) << link;
        }
        ASSERT_EQ(drive(install, c.flags).status, 0);
      }
      EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.6.0");
      EXPECT_EQ(whole_current(root, {"NEW 0.6.0"}), "");
    }
    EXPECT_TRUE(completed) << c.name << ": never completed";
  }
}

}  // namespace
}  // namespace kelpa::updater
