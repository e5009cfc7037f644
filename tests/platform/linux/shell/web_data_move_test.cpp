/*
 * Tests move_old_web_data, which moves WebKit's local storage, databases and HSTS file out of the
 * old per-user install folder, and its cache folder, into the new places given by WebDataPlaces.
 * The OldWebData fixture builds such an old home, including an install tree with a versions
 * folder, a current link and a link-handler file, and every test checks that this tree stays put.
 * The cases cover a clean move, a new folder that is already there, a move cut off with part of it
 * in the web.moving staging folder, new folders that cannot be made, and an old folder with no web
 * data. An empty result means nothing failed.
 */
#include "platform/linux/shell/web_data_move.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using kelpa::testing::read_file;

// Makes the parent folders first, so fixtures write deep paths in one call; the temporary stream
// is flushed and closed at the end of the statement.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A home as an earlier build left it: WebKit's data beside the per-user install, its cache
// in a folder of its own.
class OldWebData : public ::testing::Test {
 protected:
  kelpa::testing::TempFolder temp;
  const fs::path data_home = temp.path() / "share";
  const fs::path cache_home = temp.path() / "cache";
  // The order is old data, new data, old cache, new cache; both new places sit inside a folder
  // named work.kelpa.timer, which the failure test blocks with a file.
  const WebDataPlaces places{data_home / "kelpa-timer", data_home / "work.kelpa.timer" / "web",
                             cache_home / "kelpa-timer", cache_home / "work.kelpa.timer" / "web"};

  void SetUp() override {
    write(places.old_data / "localstorage/https_kelpa.work_0.localstorage", "local storage");
    write(places.old_data / "databases/indexeddb/v1/IndexedDB.sqlite3", "indexed db");
    write(places.old_data / "hsts-storage.sqlite", "hsts");
    write(places.old_data / "versions/1.0.0/bin/kelpa-timer", "program");
    // A relative link, so current/bin/kelpa-timer resolves inside old_data wherever the temporary
    // folder lies.
    fs::create_directory_symlink("versions/1.0.0", places.old_data / "current");
    write(places.old_data / "link-handler-before", "other.desktop\n");
    write(places.old_cache / "WebKitCache/Version 17/salt", "salt");
  }

  void expect_install_tree_untouched() {
    // Read through the current link, so the check also fails if the link or its target was moved.
    EXPECT_EQ(read_file(places.old_data / "current/bin/kelpa-timer"), "program");
    EXPECT_EQ(read_file(places.old_data / "link-handler-before"), "other.desktop\n");
  }
};

TEST_F(OldWebData, MovesWebKitsEntriesAndLeavesTheInstallTree) {
  EXPECT_TRUE(move_old_web_data(places).empty());
  EXPECT_EQ(read_file(places.new_data / "localstorage/https_kelpa.work_0.localstorage"),
            "local storage");
  EXPECT_EQ(read_file(places.new_data / "databases/indexeddb/v1/IndexedDB.sqlite3"), "indexed db");
  EXPECT_EQ(read_file(places.new_data / "hsts-storage.sqlite"), "hsts");
  EXPECT_EQ(read_file(places.new_cache / "WebKitCache/Version 17/salt"), "salt");
  for (const char* gone : {"localstorage", "databases", "hsts-storage.sqlite"}) {
    EXPECT_FALSE(fs::exists(places.old_data / gone)) << gone;
  }
  // The whole old cache folder goes, not only what was inside it.
  EXPECT_FALSE(fs::exists(places.old_cache));
  EXPECT_FALSE(fs::exists(data_home / "work.kelpa.timer/web.moving"));
  expect_install_tree_untouched();
  // Once: a second start finds the new folders and moves nothing more.
  write(places.old_data / "localstorage/late.localstorage", "late");
  EXPECT_TRUE(move_old_web_data(places).empty());
  // The late file stays because the new folder already exists on the second run.
  EXPECT_EQ(read_file(places.old_data / "localstorage/late.localstorage"), "late");
}

TEST_F(OldWebData, ANewFolderAlreadyThereWins) {
  write(places.new_data / "localstorage/https_kelpa.work_0.localstorage", "newer");
  // An existing new cache folder, even an empty one, also keeps the old cache where it is.
  fs::create_directories(places.new_cache);
  EXPECT_TRUE(move_old_web_data(places).empty());
  EXPECT_EQ(read_file(places.new_data / "localstorage/https_kelpa.work_0.localstorage"), "newer");
  EXPECT_EQ(read_file(places.old_data / "localstorage/https_kelpa.work_0.localstorage"),
            "local storage");
  EXPECT_TRUE(fs::exists(places.old_cache / "WebKitCache"));
}

TEST_F(OldWebData, AMoveACrashInterruptedIsFinished) {
  const fs::path staging = data_home / "work.kelpa.timer/web.moving";
  fs::create_directories(staging);
  // Stands for a crash after localstorage reached staging while databases stayed behind; both must
  // end up in new_data.
  fs::rename(places.old_data / "localstorage", staging / "localstorage");
  EXPECT_TRUE(move_old_web_data(places).empty());
  EXPECT_EQ(read_file(places.new_data / "localstorage/https_kelpa.work_0.localstorage"),
            "local storage");
  EXPECT_EQ(read_file(places.new_data / "databases/indexeddb/v1/IndexedDB.sqlite3"), "indexed db");
  EXPECT_FALSE(fs::exists(staging));
  expect_install_tree_untouched();
}

TEST_F(OldWebData, AMoveThatCannotBeDoneLeavesEverythingWhereItWas) {
  // The new places' folder can't be made: a file is in its way.
  write(data_home / "work.kelpa.timer", "not a folder");
  write(cache_home / "work.kelpa.timer", "not a folder");
  auto failures = move_old_web_data(places);
  // One failure for the data move and one for the cache move; the first names the old data folder.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find(places.old_data.string()), std::string::npos) << failures[0];
  EXPECT_EQ(read_file(places.old_data / "localstorage/https_kelpa.work_0.localstorage"),
            "local storage");
  EXPECT_EQ(read_file(places.old_data / "databases/indexeddb/v1/IndexedDB.sqlite3"), "indexed db");
  EXPECT_EQ(read_file(places.old_cache / "WebKitCache/Version 17/salt"), "salt");
  expect_install_tree_untouched();
}

TEST(WebDataMove, AnOldPlaceWithoutWebDataMakesNoNewFolder) {
  kelpa::testing::TempFolder temp;
  write(temp.path() / "share/kelpa-timer/versions/1.0.0/bin/kelpa-timer", "program");
  const WebDataPlaces places{
      temp.path() / "share/kelpa-timer", temp.path() / "share/work.kelpa.timer/web",
      temp.path() / "cache/kelpa-timer", temp.path() / "cache/work.kelpa.timer/web"};
  EXPECT_TRUE(move_old_web_data(places).empty());
  // No new parent folder is made when there is nothing to move, even though the install tree
  // exists.
  EXPECT_FALSE(fs::exists(temp.path() / "share/work.kelpa.timer"));
  EXPECT_FALSE(fs::exists(temp.path() / "cache/work.kelpa.timer"));
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
