/*
 * Tests that the per-user data folder follows XDG_DATA_HOME when it is absolute and otherwise
 * falls back to HOME/.local/share, and that the resource folder is the share folder beside the
 * program's bin folder, found for the running program too.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelpa::platform {
namespace {

// An empty or relative XDG_DATA_HOME counts as unset; with no absolute HOME as well the result is
// nullopt, yet an absolute XDG_DATA_HOME alone still suffices.
TEST(DataDirFor, FollowsTheBaseDirectoryRules) {
  struct Case {
    std::optional<std::string_view> xdg_data_home;
    std::optional<std::string_view> home;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"/home/ada/.data", "/home/ada", "/home/ada/.data/work.kelpa.timer"},
      {std::nullopt, "/home/ada", "/home/ada/.local/share/work.kelpa.timer"},
      {"", "/home/ada", "/home/ada/.local/share/work.kelpa.timer"},
      {"relative/data", "/home/ada", "/home/ada/.local/share/work.kelpa.timer"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "not/absolute", std::nullopt},
      {"/srv/data", std::nullopt, "/srv/data/work.kelpa.timer"},
  };
  for (const auto& c : cases) {
    // The message prints both inputs, with (unset) for a missing one, so a failing row can be told
    // apart.
    EXPECT_EQ(data_dir_for("work.kelpa.timer", c.xdg_data_home, c.home), c.expected)
        << c.xdg_data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
}

TEST(ResourceDirFor, IsTheShareFolderBesideTheProgramsBin) {
  struct Case {
    std::filesystem::path executable;
    std::filesystem::path expected;
  } cases[] = {
      {"/usr/bin/kelpa-timer", "/usr/share/kelpa-timer"},
      {"/home/ada/.local/share/kelpa-timer/versions/0.4.1/bin/kelpa-timer",
       "/home/ada/.local/share/kelpa-timer/versions/0.4.1/share/kelpa-timer"},
      {"/opt/kelpa/bin/../bin/kelpa-timer", "/opt/kelpa/share/kelpa-timer"},
  };
  // The third row shows bin/../bin being normalised before share is taken beside it.
  for (const auto& c : cases) EXPECT_EQ(resource_dir_for(c.executable), c.expected);
}

TEST(SystemFolders, FindsTheResourceFolderFromTheRunningProgram) {
  SystemFolders folders("work.kelpa.timer");
  auto dir = folders.resource_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_EQ(dir->filename(), "kelpa-timer");
  EXPECT_EQ(dir->parent_path().filename(), "share");
}

}  // namespace
}  // namespace kelpa::platform
