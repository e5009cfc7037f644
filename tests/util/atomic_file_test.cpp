/*
 * Tests write_file_atomically and remove_leftover_temporaries. A write must replace the file whole
 * with the requested mode, create missing parent folders, leave no temporary file whether it
 * succeeds or fails, and name the intended path in its errors. Cleanup must remove the target's
 * name plus a dot and a six-character suffix, keep near-misses and folders, and do nothing for a
 * relative path.
 */
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_folder.hpp"

namespace kelpa::util {
namespace {

using testing::read_file;
using testing::TempFolder;

// Writes directly rather than atomically, to stage files for the cleanup tests.
void write_plain(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(AtomicFile, ReplacesTheFileWholeWithItsMode) {
  TempFolder temp;
  const auto path = temp.path() / "deeper" / "entry.desktop";
  // The "deeper" folder doesn't exist yet, so the first write also creates it.
  ASSERT_TRUE(write_file_atomically(path, "old", std::filesystem::perms::owner_all));
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read;
  ASSERT_TRUE(write_file_atomically(path, "new", mode));
  EXPECT_EQ(read_file(path), "new");
  // The second write's mode replaces the owner_all of the first.
  EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
  // Only the target remains; no temporary file is left beside it.
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"entry.desktop"});
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNamesTheTarget) {
  TempFolder temp;
  const auto path = temp.path() / "settings.json";
  ASSERT_TRUE(write_file_atomically(path, "old", std::filesystem::perms::owner_all));
  // A folder in the way of the rename: the write fails and leaves nothing behind.
  const auto blocked = temp.path() / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  // `blocked` is a non-empty folder, so renaming the temporary file onto it fails.
  auto failed = write_file_atomically(blocked, "new", std::filesystem::perms::owner_all);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(blocked.string() + ": "), std::string::npos) << failed.error();
  EXPECT_EQ(read_file(path), "old");
  // The existing file is unchanged and no temporary file is left behind.
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"blocked", "settings.json"}));

  // A name the temporary file can't have (seven characters too long): the text names the file
  // that was meant, not the temporary one.
  const auto longest = temp.path() / std::string(255, 'n');
  failed = write_file_atomically(longest, "new", std::filesystem::perms::owner_all);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(longest.string() + ": "), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find("XXXXXX"), std::string::npos) << failed.error();
}

TEST(AtomicFile, LeftoversOfInterruptedWritesGoAndNothingElse) {
  TempFolder temp;
  const auto path = temp.path() / "settings.json";
  // Both leftovers carry a six-character suffix, even "XXXXXX". The kept names differ by suffix
  // length, a hyphen, the base name or the missing dot, or are unrelated.
  const char* leftovers[] = {"settings.json.a1B2c3", "settings.json.XXXXXX"};
  const char* kept[] = {
      "settings.json",         "settings.json.bad",        "settings.json.a1B2c",
      "settings.json.a1B2c3d", "settings.json.a1-2c3",     "other.json.a1B2c3",
      "settings.jsonXa1B2c3",  "work.kelpa.timer.desktop",
  };
  for (const char* name : leftovers) write_plain(temp.path() / name, "{\"pinn");
  for (const char* name : kept) write_plain(temp.path() / name, "kept");
  // Its suffix is six letters like a leftover's, but it is a folder and must survive.
  std::filesystem::create_directory(temp.path() / "settings.json.folder");

  remove_leftover_temporaries(path);

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert("settings.json.folder");
  EXPECT_EQ(names_in(temp.path()), expected);
  // The kept files' contents must be untouched, not just their names.
  for (const char* name : kept) EXPECT_EQ(read_file(temp.path() / name), "kept") << name;
}

// With a relative target, nothing is removed, even when a matching leftover sits in the current
// folder.
TEST(AtomicFile, ARelativePathRemovesNothing) {
  TempFolder temp;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  write_plain(temp.path() / "settings.json.a1B2c3", "kept");
  remove_leftover_temporaries("settings.json");
  // Restores the process-wide working directory before checking.
  std::filesystem::current_path(before);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"settings.json.a1B2c3"});
}

}  // namespace
}  // namespace kelpa::util
