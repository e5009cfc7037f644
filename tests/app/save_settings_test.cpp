#include "app/save_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace kelpa::app {
namespace {

using testing::read_file;
using testing::TempFolder;

struct Lines {
  std::vector<std::string> lines;
  FailureLine sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

std::unique_ptr<Timer> timer_for(std::optional<std::filesystem::path> folder,
                                 bool unreadable = false) {
  TimerInit init;
  init.base_url = "https://kelpa.work";
  init.data_dir = std::move(folder);
  init.settings_file_unreadable = unreadable;
  return std::make_unique<Timer>(std::move(init));
}

TEST(SaveSettings, FirstSaveWritesAllThirteenKeys) {
  TempFolder dir;
  auto timer = timer_for(dir.path());
  Lines log;
  save_settings(*timer, log.sink());
  EXPECT_EQ(read_file(dir.path() / "settings.json"), format_settings(Settings{}));
  EXPECT_TRUE(log.lines.empty());
}

TEST(SaveSettings, WithoutADataFolderNothingIsWritten) {
  auto timer = timer_for(std::nullopt);
  Lines log;
  save_settings(*timer, log.sink());
  EXPECT_TRUE(log.lines.empty());
}

TEST(SaveSettings, AnUnreadableFileIsSetAsideBeforeTheFirstSaveOnly) {
  TempFolder dir;
  std::ofstream(dir.path() / "settings.json") << "{\"pinned\": tru";
  auto loaded = load_settings(dir.path());
  ASSERT_TRUE(loaded.unreadable_file);
  auto timer = timer_for(dir.path(), loaded.unreadable_file);
  Lines log;

  timer->settings.with([](Settings& s) { s.pinned = false; });
  save_settings(*timer, log.sink());
  EXPECT_EQ(read_file(dir.path() / "settings.json.bad"), "{\"pinned\": tru");
  EXPECT_EQ(load_settings(dir.path()).settings.pinned, false);

  // The set-aside copy is not replaced by later saves.
  timer->settings.with([](Settings& s) { s.pinned = true; });
  save_settings(*timer, log.sink());
  EXPECT_EQ(read_file(dir.path() / "settings.json.bad"), "{\"pinned\": tru");
  EXPECT_EQ(load_settings(dir.path()).settings.pinned, true);
  EXPECT_TRUE(log.lines.empty());
}

TEST(SaveSettings, ADeletedDataFolderIsRecreated) {
  TempFolder dir;
  const auto folder = dir.path() / "work.kelpa.timer";
  auto timer = timer_for(folder);
  Lines log;
  save_settings(*timer, log.sink());
  std::filesystem::remove_all(folder);
  timer->settings.with([](Settings& s) { s.shortcut = "Ctrl+K"; });
  save_settings(*timer, log.sink());
  EXPECT_EQ(load_settings(folder).settings.shortcut, "Ctrl+K");
  EXPECT_TRUE(log.lines.empty());
}

TEST(SaveSettings, AFailedWriteIsReportedOncePerAttemptAndMemoryIsKept) {
  TempFolder dir;
  std::ofstream(dir.path() / "file") << "x";  // where the data folder should be
  auto timer = timer_for(dir.path() / "file");
  Lines log;
  timer->settings.with([](Settings& s) { s.mini = false; });
  save_settings(*timer, log.sink());
  save_settings(*timer, log.sink());
  ASSERT_EQ(log.lines.size(), 2u);
  for (const auto& line : log.lines)
    EXPECT_TRUE(line.starts_with("Kelpa Timer couldn't keep its settings: ")) << line;
  EXPECT_EQ(timer->settings.copy().mini, false);
}

TEST(SaveSettings, OverlappingSavesAlwaysLeaveOneCompleteCopy) {
  TempFolder dir;
  auto timer = timer_for(dir.path());
  Lines log;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        timer->settings.with(
            [&](Settings& s) { s.shown_reminders.push_back(std::to_string(t * 100 + i)); });
        save_settings(*timer, {});
      }
    });
  }
  threads.clear();
  // The last save ran after the last change, so the file holds the final settings.
  auto loaded = load_settings(dir.path());
  EXPECT_FALSE(loaded.unreadable_file);
  EXPECT_EQ(loaded.settings, timer->settings.copy());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace kelpa::app
