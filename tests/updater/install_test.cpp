// Reading packages and the per-user install tree: hostile archives are refused whole and
// leave the installed version as it was; a good one becomes `current` in one swap.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/temp_folder.hpp"
#include "support/update_packages/update_packages.hpp"
#include "updater/install_tree.hpp"
#include "updater/package_reader.hpp"
#include "updater/per_user_install.hpp"

namespace kelpa::updater {
namespace {

namespace fs = std::filesystem;
using update_packages::make_tar_gz;
using update_packages::package_entries;
using update_packages::TarEntry;
using Kind = TarEntry::Kind;

// Each test gets a fresh per-user install root below a temporary home, set up for linux on x86_64,
// with desktop-entry writing replaced by a recorder.
class InstallRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // per_user_root derives the root from the home folder; a test that needs another base
    // reassigns install_.root before it installs.
    install_.root = per_user_root(home_);
    install_.target = "linux";
    install_.arch = "x86_64";
    // No real desktop entries are written; the callback only records the launcher it was given, so
    // tests can check which launchers were announced and in what order.
    install_.write_desktop_entries = [this](const fs::path& launcher) {
      entries_pointed_at_.push_back(launcher);
    };
  }

  // Every path below the root with its kind, so a test sees any change at all.
  std::string tree() const {
    std::string out;
    std::error_code ec;
    // Errors go into ec instead of being thrown, so a root that is missing or changes during the
    // walk doesn't abort the test.
    for (auto it = fs::recursive_directory_iterator(install_.root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      out += fs::relative(it->path(), install_.root).string();
      // Link targets are part of the text, so retargeting `current` counts as a change even when
      // the set of names stays the same.
      if (it->is_symlink()) out += " -> " + fs::read_symlink(it->path()).string();
      out += "\n";
    }
    return out;
  }

  // A file that can't be opened reads as an empty string, which then simply fails the comparison.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // folder_ is declared before home_ because members are initialised in declaration order, and
  // home_ is taken from the folder.
  const kelpa::testing::TempFolder folder_;
  const fs::path home_ = folder_.path();
  PerUserInstall install_;
  // Launchers handed to write_desktop_entries, in call order.
  std::vector<fs::path> entries_pointed_at_;
};

TEST_F(InstallRoot, InstallsAVersionAndSwapsCurrentToTheNextOne) {
  auto installed_a =
      install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), std::nullopt);
  ASSERT_TRUE(installed_a) << installed_a.error();
  const fs::path* a = &installed_a->launcher;
  EXPECT_EQ(*a, install_.root / "current/bin/kelpa-timer");
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.4.0");
  EXPECT_EQ(read(*a), "A");
  struct stat info {};
  ASSERT_EQ(stat(a->c_str(), &info), 0);
  // Only the permission bits are compared; package_entries marks bin/kelpa-timer executable, and
  // the install is expected to keep it at 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(read(install_.root / "current/share/kelpa-timer/third-party-notices.txt"),
            "notices of 0.4.0\n");

  auto installed_b =
      install_per_user(install_, make_tar_gz(package_entries("0.5.0", "B")), "0.5.0");
  ASSERT_TRUE(installed_b) << installed_b.error();
  const fs::path* b = &installed_b->launcher;
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.5.0");
  EXPECT_EQ(read(*b), "B");
  // The old version stays until the new one starts, which prunes it.
  EXPECT_EQ(read(install_.root / "versions/0.4.0/bin/kelpa-timer"), "A");
  // Each successful install announces its launcher exactly once, first 0.4.0's and then 0.5.0's.
  EXPECT_EQ(entries_pointed_at_, (std::vector<fs::path>{*a, *b}));
  // per_user_version gives <v> for a program inside versions/<v> under the root, and nullopt for a
  // path outside the root.
  EXPECT_EQ(per_user_version(install_.root, install_.root / "versions/0.5.0/bin/kelpa-timer"),
            "0.5.0");
  EXPECT_EQ(per_user_version(install_.root, "/usr/bin/kelpa-timer"), std::nullopt);
  // Inside the root, launcher_for is expected to return the launcher the install reported; outside
  // the root it returns the path unchanged.
  EXPECT_EQ(launcher_for(install_.root, install_.root / "current/bin/kelpa-timer"), *b);
  EXPECT_EQ(launcher_for(install_.root, "/opt/k/bin/kelpa-timer"), "/opt/k/bin/kelpa-timer");
  // A leftover .incoming folder stands for an unpack that never finished; pruning with 0.5.0 as
  // the running version must remove both it and 0.4.0.
  fs::create_directories(install_.root / "versions/.incoming-stale");
  prune_versions(install_.root, "0.5.0");
  EXPECT_EQ(tree().find("0.4.0"), std::string::npos) << tree();
  EXPECT_EQ(tree().find(".incoming"), std::string::npos) << tree();
  EXPECT_TRUE(fs::exists(install_.root / "versions/0.5.0/bin/kelpa-timer"));
}

// A new account has no ~/.local/share yet.
TEST_F(InstallRoot, MakesTheMissingDataFoldersOfANewAccountPrivate) {
  // The root moves below home/.local/share, which doesn't exist yet, so the install has to create
  // .local and .local/share itself.
  install_.root = per_user_root(home_ / ".local/share");
  auto a = install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), std::nullopt);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(read(a->launcher), "A");
  for (const char* folder : {".local", ".local/share"}) {
    struct stat info {};
    ASSERT_EQ(stat((home_ / folder).c_str(), &info), 0) << folder;
    // 0700 on both created parents: only the owner may list or enter them.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
}

TEST_F(InstallRoot, InstallingTheSameVersionAgainIsHarmless) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0"));
  std::string before = tree();
  auto again = install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0");
  ASSERT_TRUE(again) << again.error();
  // Identical listings, link targets included, so the second install neither unpacks again nor
  // moves `current`.
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(read(again->launcher), "A");
}

// A package whose last file, share/early, ends before the size its header gives: where the
// archive ends, or with the end-of-archive blocks right after the short contents.
std::string ending_early(bool end_blocks) {
  auto entries = package_entries("0.5.0", "B");
  const std::string contents(1000, 'e');
  entries.push_back({"share/early", Kind::file, 0644, contents});
  std::string tar = update_packages::make_tar(entries);
  // The 1000 'e' bytes occur only in this file's data, so `at` is where that data starts in the
  // uncompressed archive.
  const std::size_t at = tar.find(contents);
  // Keeps 100 of the 1000 bytes the header promises. Without end blocks the archive simply stops
  // there.
  tar.resize(at + 100);
  if (end_blocks) {
    // Pads the data block to 512 bytes and appends two zero blocks, an ordinary archive ending,
    // while the header still claims 1000 bytes.
    tar.resize(at + 512, '\0');
    tar.append(1024, '\0');
  }
  return update_packages::gzip(tar);
}

// The compressed stream cut off in the middle of the last file.
std::string cut_in_the_last_file() {
  auto entries = package_entries("0.5.0", "B");
  std::string noise(64 * 1024, '\0');
  // The xorshift steps give bytes that gzip barely shrinks, so the compressed stream stays about
  // 64 KiB longer after this file starts, and cutting its last 16 KiB lands inside this file's
  // data.
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  entries.push_back({"share/noise", Kind::file, 0644, noise});
  const std::string whole = make_tar_gz(entries);
  return whole.substr(0, whole.size() - 16 * 1024);
}

TEST_F(InstallRoot, HostilePackagesAreRefusedAndTheInstalledVersionStays) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0"));
  const std::string before = tree();
  // with() builds the normal package of `version` plus the extra entries, so each case differs
  // from a good package in one way only.
  auto with = [](std::vector<TarEntry> extra, std::string_view version = "0.5.0") {
    auto entries = package_entries(version, "B");
    for (auto& e : extra) entries.push_back(std::move(e));
    return make_tar_gz(entries);
  };
  // Each part within the limit for one name; the whole longer than the half of the system's
  // path limit that names in a package may use.
  std::string deep_path = "share/";
  // Example: "share/" plus 12 parts of 201 characters plus "f" makes 6 + 2412 + 1 = 2419
  // characters, while no single part is longer than 200.
  for (int i = 0; i < 12; ++i) deep_path += std::string(200, 'p') + "/";
  deep_path += "f";
  struct Case {
    const char* name;
    std::string package;
    const char* error;
  };
  // Each case pairs a package with a phrase its refusal must contain. "./bin/kelpa-timer" is
  // expected to count as the same name as bin/kelpa-timer, and versions are checked against the
  // "0.5.0" passed below.
  const Case cases[] = {
      {"a symlink", with({{"share/link", Kind::symlink, 0777, "/etc/passwd"}}), "link"},
      {"a hard link", with({{"share/hard", Kind::hardlink, 0644, "kelpa-timer.json"}}), "link"},
      {"a device", with({{"share/null", Kind::char_device, 0666, {}}}), "device"},
      {"a fifo", with({{"share/pipe", Kind::fifo, 0644, {}}}), "special"},
      {"an absolute name", with({{"/tmp/kelpa-escape", Kind::file, 0644, "x"}}), "absolute"},
      {"a name with ..", with({{"share/../../escape", Kind::file, 0644, "x"}}), ".."},
      {"a setuid file", with({{"bin/helper", Kind::file, 04755, "x"}}), "setuid"},
      {"a setgid folder", with({{"share/group/", Kind::folder, 02755, {}}}), "setgid"},
      {"a control character", with({{"share/a\nb", Kind::file, 0644, "x"}}), "control"},
      {"a name over the system's limit",
       with({{"share/" + std::string(256, 'n'), Kind::file, 0644, "x"}}),
       "longer than the system allows"},
      {"a path over the system's limit", with({{deep_path, Kind::file, 0644, "x"}}),
       "longer than the system allows"},
      {"a name twice", with({{"./bin/kelpa-timer", Kind::file, 0755, "C"}}), "twice"},
      {"a file where a folder goes", with({{"share/kelpa-timer", Kind::file, 0644, "x"}}),
       "a file and a folder"},
      {"another version", with({}, "0.6.0"), "not 0.5.0"},
      {"another arch", make_tar_gz(package_entries("0.5.0", "B", "aarch64")), "another system"},
      {"another product", make_tar_gz(package_entries("0.5.0", "B", "x86_64", "other")),
       "another product"},
      {"no manifest", make_tar_gz({{"bin/kelpa-timer", Kind::file, 0755, "B"}}), "no manifest"},
      {"no program", make_tar_gz({package_entries("0.5.0")[1], {"share/x", Kind::file, 0644, "x"}}),
       "no program"},
      {"a program that isn't executable",
       make_tar_gz({package_entries("0.5.0")[1], {"bin/kelpa-timer", Kind::file, 0644, "B"}}),
       "no program"},
      {"not an archive", std::string("plain text, not gzip"), "tar.gz"},
      {"a truncated archive", with({}).substr(0, 60), "package"},
      {"a file that ends with the archive", ending_early(false), "package"},
      {"a file that ends early, then the end blocks", ending_early(true), "package"},
      {"a compressed stream cut in the last file", cut_in_the_last_file(), "package"},
  };
  for (const auto& c : cases) {
    auto outcome = install_per_user(install_, c.package, "0.5.0");
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_NE(outcome.error().find(c.error), std::string::npos)
        << c.name << ": " << outcome.error();
    // Every refusal must leave the tree exactly as it was, with no staging folder or partial
    // version left behind.
    EXPECT_EQ(tree(), before) << c.name;
  }
  // The absolute-name case must not have written outside the root either.
  EXPECT_FALSE(fs::exists("/tmp/kelpa-escape"));
}

// Folders that someone else made or may write to are never used, and whatever stands at
// versions/<v> is replaced by the verified package, never kept.
TEST_F(InstallRoot, PlantedFoldersAreRefusedAndPlantedVersionsReplaced) {
  const std::string package = make_tar_gz(package_entries("0.5.0", "B"));
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> plant;
    const char* error;  // none: installs, and the package's own program is what runs
  };
  // A folder outside the root, used as the target of planted links.
  const fs::path elsewhere = home_ / "elsewhere";
  const Case cases[] = {
      {"a root others may write to",
       [](const fs::path& root) {
         fs::create_directories(root);
         // chmod runs after creation because the umask may drop the other-write bit that
         // create_directories asked for.
         chmod(root.c_str(), 0777);
       },
       "may be written by other users"},
      {"a versions folder others may write to",
       [](const fs::path& root) {
         fs::create_directories(root / "versions");
         chmod((root / "versions").c_str(), 0777);
       },
       "may be written by other users"},
      {"a root that is a link",
       [&](const fs::path& root) {
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, root);
       },
       "is not a folder"},
      {"a root of another user's",
       [](const fs::path& root) {
         fs::create_directories(root);
         // Unless run as root, chown is skipped and the folder stays the tester's own, so the
         // case's error is nullptr and a normal install is expected.
         if (geteuid() == 0) (void)chown(root.c_str(), 65534, 65534);  // only root can
       },
       geteuid() == 0 ? "belongs to another user" : nullptr},
      {"a planted version folder",
       [](const fs::path& root) {
         // A version folder with a plausible manifest and a planted program. The case must
         // install, and the launcher must read "B", so the folder's contents are replaced, not
         // reused.
         fs::create_directories(root / "versions/0.5.0/bin");
         std::ofstream(root / "versions/0.5.0/bin/kelpa-timer") << "PLANTED";
         std::ofstream(root / "versions/0.5.0/kelpa-timer.json")
             << R"({"name":"kelpa-timer","version":"0.5.0","target":"linux","arch":"x86_64"})";
       },
       nullptr},
      {"a planted version link",
       [&](const fs::path& root) {
         fs::create_directories(elsewhere / "bin");
         std::ofstream(elsewhere / "bin/kelpa-timer") << "PLANTED";
         fs::create_directories(root / "versions");
         // versions/0.5.0 is made a link to elsewhere. After the install it must be a real folder,
         // and elsewhere's program must still read PLANTED.
         fs::create_directory_symlink(elsewhere, root / "versions/0.5.0");
       },
       nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from nothing, because an earlier case may have installed or left links
    // behind.
    fs::remove_all(install_.root);
    fs::remove_all(elsewhere);
    c.plant(install_.root);
    auto outcome = install_per_user(install_, package, "0.5.0");
    if (c.error != nullptr) {
      // A refused root must not gain a `current` link.
      EXPECT_FALSE(fs::exists(install_.root / "current")) << c.name;
      EXPECT_FALSE(outcome) << c.name;
      // Skips error() when the install wrongly succeeded, since the outcome then holds no error.
      if (outcome) continue;
      EXPECT_NE(outcome.error().find(c.error), std::string::npos)
          << c.name << ": " << outcome.error();
      continue;
    }
    EXPECT_TRUE(outcome) << c.name << ": " << outcome.error();
    // A failed outcome has no launcher to read, so the rest of the case is skipped.
    if (!outcome) continue;
    EXPECT_EQ(read(outcome->launcher), "B") << c.name;
    EXPECT_FALSE(fs::is_symlink(install_.root / "versions/0.5.0")) << c.name;
    if (fs::exists(elsewhere / "bin/kelpa-timer")) {
      EXPECT_EQ(read(elsewhere / "bin/kelpa-timer"), "PLANTED") << c.name << ": followed the link";
    }
  }
}

// A running copy prunes while a user installs: every install that says it succeeded leaves
// `current` pointing at a whole version.
TEST_F(InstallRoot, PruningNeverRemovesAVersionBeingInstalled) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0"));
  // Stopped and joined however the loop below ends.
  std::jthread pruner([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // 0.4.0 stays the running version, so every newly installed version is a pruning candidate
      // until `current` points at it.
      prune_versions(install_.root, "0.4.0");
      // Paced, so that the installer's wait for the lock gets its turn.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Installs 0.5.0 through 0.104.0. Each program's text is its own version, so reading it through
  // the launcher right away shows that `current` points at a whole, unpruned folder. Since 0.10.0
  // follows 0.9.0, a version compared as text would be kept back as lower.
  for (int minor = 5; minor < 105; ++minor) {
    const std::string version = "0." + std::to_string(minor) + ".0";
    auto installed =
        install_per_user(install_, make_tar_gz(package_entries(version, version)), version);
    ASSERT_TRUE(installed) << version << ": " << installed.error();
    ASSERT_EQ(read(installed->launcher), version) << "current dangles after installing " << version;
  }
}

TEST_F(InstallRoot, PruningSkipsWhileAnotherProcessHoldsTheTree) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.4.0", "A")), "0.4.0"));
  fs::create_directories(install_.root / "versions/.incoming-stale");
  // Opens without O_CREAT, so this relies on the earlier install having left install.lock in the
  // root.
  int held = open((install_.root / "install.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // flock locks belong to the open file description, so prune_versions' own open and lock conflict
  // with this one even in the same process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  prune_versions(install_.root, "0.4.0");
  EXPECT_TRUE(fs::exists(install_.root / "versions/.incoming-stale"));
  // Closing the descriptor releases the lock, and the next prune goes ahead.
  close(held);
  prune_versions(install_.root, "0.4.0");
  EXPECT_FALSE(fs::exists(install_.root / "versions/.incoming-stale"));
}

// A package that unpacks to far more than it weighs is written out piece by piece: the
// install never holds the unpacked files in memory.
TEST_F(InstallRoot, UnpacksLargeFilesWithoutHoldingThem) {
  const fs::path tree = home_ / "tree";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "share");
  // Writes the package's regular files to disk so the system tar can pack them together with one
  // big file.
  for (const auto& e : package_entries("0.5.0", "B")) {
    if (e.kind != Kind::file) continue;
    fs::create_directories((tree / e.name).parent_path());
    std::ofstream(tree / e.name) << e.data;
  }
  // The ofstream created the program without execute bits; the install expects it to be
  // executable.
  fs::permissions(tree / "bin/kelpa-timer", fs::perms::owner_all, fs::perm_options::add);
  // 192 MiB.
  constexpr long kBig = 192L << 20;
  std::ofstream(tree / "share/big").close();
  // truncate grows the empty file to 192 MiB of zeros, which gzip compresses to very little, as
  // the 4 MiB bound below checks.
  ASSERT_EQ(truncate((tree / "share/big").c_str(), kBig), 0);
  const fs::path archive = home_ / "big.tar.gz";
  ASSERT_EQ(std::system(("tar -C " + tree.string() + " -czf " + archive.string() + " .").c_str()),
            0);
  const std::string bytes = read(archive);
  ASSERT_LT(bytes.size(), std::size_t{4} << 20);
  // Installs in a child so that the peak resident size wait4 reports belongs to the process that
  // did the install.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto installed = install_per_user(install_, bytes, "0.5.0");
    // _exit skips the test framework's exit handlers in the child and reports success as status 0.
    _exit(installed ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs::file_size(install_.root / "current/share/big"), static_cast<std::uintmax_t>(kBig));
  // ru_maxrss is in KiB on Linux, so 96 * 1024 KiB is 96 MiB, half the unpacked size; holding the
  // big file in memory would go over it.
  EXPECT_LT(usage.ru_maxrss, 96L * 1024) << "KiB at most, unpacking " << (kBig >> 20) << " MiB";
}

// Two installs that race (or an older package installed by hand) never take `current` back to
// a lower version than the one it points at.
TEST_F(InstallRoot, CurrentNeverMovesToALowerVersion) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.6.0", "B")), "0.6.0"));
  const std::string before = tree();
  auto older = install_per_user(install_, make_tar_gz(package_entries("0.5.0", "A")), "0.5.0");
  ASSERT_TRUE(older) << older.error();
  // newer_kept names the higher version that stayed current when an older package was offered.
  EXPECT_EQ(older->newer_kept, "0.6.0");
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.6.0");
  EXPECT_EQ(read(older->launcher), "B");
  // The unchanged listing shows that 0.5.0 wasn't even unpacked.
  EXPECT_EQ(tree(), before) << "nothing of the older version is unpacked";
  // Only the first install announced a launcher; the refused downgrade wrote no entries.
  EXPECT_EQ(entries_pointed_at_.size(), 1u) << "the entries are left as they are";

  auto newer = install_per_user(install_, make_tar_gz(package_entries("0.6.1", "C")), "0.6.1");
  ASSERT_TRUE(newer) << newer.error();
  // nullopt when the install did move `current`.
  EXPECT_EQ(newer->newer_kept, std::nullopt);
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.6.1");
  EXPECT_EQ(read(newer->launcher), "C");
}

// What a start finds after a killed install: `current` on a standby copy that the program may be
// running from, or (left by older releases) naming a folder that isn't there.
TEST_F(InstallRoot, AStartMendsWhatAKilledInstallLeft) {
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.5.0", "A")), "0.5.0"));
  ASSERT_TRUE(install_per_user(install_, make_tar_gz(package_entries("0.6.0", "B")), "0.6.0"));
  const fs::path versions = install_.root / "versions";
  const std::string standby = ".standby-0.6.0-a1B2c3";
  // Moving 0.6.0 to a standby name and pointing `current` there reproduces the tree an install
  // killed between its renames leaves behind.
  fs::rename(versions / "0.6.0", versions / standby);
  fs::remove(install_.root / "current");
  fs::create_directory_symlink("versions/" + standby, install_.root / "current");

  // Started from the standby: it settles on versions/0.6.0 and keeps the running copy's files.
  mend_install_tree(install_.root, standby);
  // Called with the standby as the running copy: `current` goes back to versions/0.6.0, and the
  // standby's files stay for the running program.
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.6.0");
  EXPECT_EQ(read(install_.root / "current/bin/kelpa-timer"), "B");
  EXPECT_EQ(read(versions / standby / "bin/kelpa-timer"), "B");
  // Once mended, pruning for 0.6.0 removes the standby copy as well as the older 0.5.0.
  prune_versions(install_.root, "0.6.0");
  EXPECT_FALSE(fs::exists(versions / standby));
  EXPECT_FALSE(fs::exists(versions / "0.5.0"));

  fs::create_directories(versions / "0.5.1");  // no program: not a version to run
  fs::remove(install_.root / "current");
  fs::create_directory_symlink("versions/0.7.0", install_.root / "current");
  // `current` names 0.7.0, which doesn't exist; the mend is expected to land on 0.6.0 and not on
  // 0.5.1, which has no program. The empty string means no standby is running.
  mend_install_tree(install_.root, "");
  EXPECT_EQ(fs::read_symlink(install_.root / "current"), "versions/0.6.0");
  EXPECT_EQ(read(install_.root / "current/bin/kelpa-timer"), "B");
}

TEST(PackageReader, RefusesEntriesOverTheLimits) {
  // Limits small enough that single extra entries can cross each of them.
  PackageLimits limits;
  limits.max_entry_bytes = 1000;
  limits.max_total_bytes = 1500;
  limits.max_entries = 8;
  auto entries = package_entries("0.5.0");
  EXPECT_TRUE(read_package(make_tar_gz(entries), limits));
  auto big = entries;
  // 1001 bytes, one over max_entry_bytes.
  big.push_back({"share/big", Kind::file, 0644, std::string(1001, 'x')});
  EXPECT_NE(read_package(make_tar_gz(big), limits).error().find("too large"), std::string::npos);
  auto total = entries;
  // Each 900-byte file is under the per-entry limit, but together they make 1800 bytes, over the
  // 1500 total.
  total.push_back({"share/one", Kind::file, 0644, std::string(900, 'x')});
  total.push_back({"share/two", Kind::file, 0644, std::string(900, 'x')});
  EXPECT_NE(read_package(make_tar_gz(total), limits).error().find("too large"), std::string::npos);
  auto many = entries;
  for (int i = 0; i < 5; ++i)
    many.push_back({"share/f" + std::to_string(i), Kind::file, 0644, "x"});
  EXPECT_NE(read_package(make_tar_gz(many), limits).error().find("too many"), std::string::npos);
}

// A header that libarchive refuses without an error text (found by fuzzing).
TEST(PackageReader, ADamagedHeaderIsRefusedWithASentence) {
  std::ifstream in(std::string(KELPA_SOURCE_DIR) + "/tests/updater/data/warned_header.tar",
                   std::ios::binary);
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto package = read_package(bytes);
  ASSERT_FALSE(package);
  // The exact sentence is checked, so the refusal carries readable text even when the library
  // supplies none.
  EXPECT_EQ(package.error(), "the package can't be read: the archive is damaged");
}

}  // namespace
}  // namespace kelpa::updater
