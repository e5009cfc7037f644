/*
 * Tests save_settings against a real temporary folder. Each test builds a Timer through timer_for,
 * giving it a data folder and, optionally, the reason load_settings gave for an unreadable file.
 * It then changes settings under the Timer's lock, saves, and reads the result back with read_file
 * and load_settings. Failure lines go to a Lines collector, so a test can count how many reports a
 * run of saves produced. The cases cover unreadable entries, earlier set-aside copies, a folder
 * made in the file's place, a deleted or blocked data folder, and saves running on several threads
 * at once.
 */
#include "app/save_settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace kelpa::app {
namespace {

using testing::read_file;
using testing::TempFolder;

// Collects every line a save reports, in order; tests assert on the count and on prefixes and
// suffixes, so an empty vector means nothing was reported.
struct Lines {
  std::vector<std::string> lines;
  // The callback captures this, so the Lines must outlive every save it is handed to.
  FailureLine sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// Builds a Timer with only the fields these tests need. A nullopt folder stands for having no data
// folder at all. unreadable carries the reason text from load_settings, which makes the first save
// set the old file aside and report it.
std::unique_ptr<Timer> timer_for(std::optional<std::filesystem::path> folder,
                                 std::optional<std::string> unreadable = std::nullopt) {
  TimerInit init;
  init.base_url = "https://kelpa.work";
  init.data_dir = std::move(folder);
  init.settings_file_unreadable = unreadable;
  return std::make_unique<Timer>(std::move(init));
}

// With no settings.json yet, the default Settings are written byte for byte as format_settings
// renders them, and nothing is reported.
TEST(SaveSettings, FirstSaveWritesAllThirteenKeys) {
  TempFolder dir;
  auto timer = timer_for(dir.path());
  Lines log;
  save_settings(*timer, log.sink());
  EXPECT_EQ(read_file(dir.path() / "settings.json"), format_settings(Settings{}));
  EXPECT_TRUE(log.lines.empty());
}

// Only the absence of a report can be checked here, since there is no folder to inspect.
TEST(SaveSettings, WithoutADataFolderNothingIsWritten) {
  auto timer = timer_for(std::nullopt);
  Lines log;
  save_settings(*timer, log.sink());
  EXPECT_TRUE(log.lines.empty());
}

// The truncated JSON makes load_settings report the file as unreadable. That reason is passed on,
// so the first save moves the bytes to settings.json.bad before writing fresh ones.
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
  // Two saves but one line: the set-aside report belongs to the first save only.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("Kelpa Timer couldn't read its settings (")) << log.lines[0];
}

// Reads as another user while it lives, where the test runs as root (whom permissions don't
// stop): the file system user of this thread only, given the folder so that it may still save.
class ReadingAsAnotherUser {
 public:
  // Does nothing unless the effective uid is root, since an ordinary user is already stopped by a
  // file's permissions. The folder is handed to kNobody first, so that user can still create and
  // rename entries there while saving.
  explicit ReadingAsAnotherUser(const std::filesystem::path& folder) {
    if (geteuid() != 0) return;
    EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    // setfsuid changes only the file-system uid of the calling thread, so other threads and the
    // process's real and effective ids stay as they were.
    setfsuid(kNobody);
    active_ = true;
  }
  ~ReadingAsAnotherUser() {
    // Restores root only when the constructor switched; a run that isn't root never touched the
    // uid.
    if (active_) setfsuid(0);
  }
  // Not copyable, so the uid is restored exactly once.
  ReadingAsAnotherUser(const ReadingAsAnotherUser&) = delete;
  ReadingAsAnotherUser& operator=(const ReadingAsAnotherUser&) = delete;

 private:
  // The uid the thread reads as; it must own the folder, which the constructor arranges.
  static constexpr uid_t kNobody = 65534;
  bool active_ = false;
};

// Whatever stands at settings.json and can't be read: the program starts with the defaults, the
// first save keeps it as settings.json.bad and says so once, and later saves go on as usual.
TEST(SaveSettings, UnreadableFilesAreSetAsideWhole) {
  namespace fs = std::filesystem;
  // The byte \xFF never occurs in UTF-8, so this text has JSON's shape but fails the encoding
  // check.
  const std::string not_utf8 = "{\"shortcut\": \"Alt+\xFF\"}";
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
    const char* reason;  // in the line
    // Runs after the saves, on the set-aside path, to check the original entry survived unchanged.
    std::function<void(const fs::path& set_aside)> kept;
    // Set only for the row that is unreadable through permissions, which needs
    // ReadingAsAnotherUser when the test runs as root.
    bool as_another_user = false;
  };
  const Case cases[] = {
      {"a folder",
       [](const fs::path& file) {
         fs::create_directory(file);
         std::ofstream(file / "notes") << "mine";
       },
       "Is a directory",
       [](const fs::path& set_aside) { EXPECT_EQ(read_file(set_aside / "notes"), "mine"); }},
      {"a file it may not read",
       [](const fs::path& file) {
         std::ofstream(file) << "{\"pinned\": false}";
         // With no permission bits, even the owner can't read, so the loader sees Permission
         // denied.
         fs::permissions(file, fs::perms::none);
       },
       "Permission denied",
       [](const fs::path& set_aside) {
         // Read permission is given back only after the reader is reset, so the kept copy can be
         // compared.
         fs::permissions(set_aside, fs::perms::owner_read);
         EXPECT_EQ(read_file(set_aside), "{\"pinned\": false}");
       },
       true},
      // Reading a process's memory at address 0 fails with EIO, as a bad disk does.
      {"a file whose read fails",
       [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); },
       "Input/output error",
       [](const fs::path& set_aside) { EXPECT_EQ(fs::read_symlink(set_aside), "/proc/self/mem"); }},
      {"a named pipe", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       "not a file", [](const fs::path& set_aside) { EXPECT_TRUE(fs::is_fifo(set_aside)); }},
      {"text that isn't UTF-8",
       [&](const fs::path& file) { std::ofstream(file, std::ios::binary) << not_utf8; },
       "not UTF-8", [&](const fs::path& set_aside) { EXPECT_EQ(read_file(set_aside), not_utf8); }},
  };
  // Each row gets its own TempFolder, so the set-aside name always starts fresh at
  // settings.json.bad.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const fs::path file = dir.path() / "settings.json";
    c.make(file);
    // Held in an optional so that the uid switch lasts only through loading and saving, and is
    // undone before kept inspects the result.
    std::optional<ReadingAsAnotherUser> reader;
    if (c.as_another_user) {
      reader.emplace(dir.path());
      // Where nothing here can take away the right to read (root without CAP_SETUID), the row
      // would test nothing.
      if (const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::close(fd);
        // Printed rather than failed, so such a run still checks and passes the other rows.
        std::printf("skipped \"%s\": permissions don't stop this process\n", c.name);
        continue;
      }
    }
    // Every kind of unreadable entry gives the default Settings plus a reason carrying the
    // system's error text, such as Is a directory.
    const auto loaded = load_settings(dir.path());
    EXPECT_EQ(loaded.settings, Settings{});
    ASSERT_TRUE(loaded.unreadable_file);
    EXPECT_NE(loaded.unreadable_file->find(c.reason), std::string::npos) << *loaded.unreadable_file;

    // Two saves with different changes: only the first sets the entry aside and reports it, and
    // the second writes as usual.
    auto timer = timer_for(dir.path(), loaded.unreadable_file);
    Lines log;
    timer->settings.with([](Settings& s) { s.mini = false; });
    save_settings(*timer, log.sink());
    timer->settings.with([](Settings& s) { s.pinned = false; });
    save_settings(*timer, log.sink());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("Kelpa Timer couldn't read its settings ("))
        << log.lines[0];
    EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    // The line names where the entry went, so the user can find it.
    EXPECT_NE(log.lines[0].find("settings.json.bad"), std::string::npos) << log.lines[0];
    // A fresh load now finds a readable file holding the Timer's current settings, so the next
    // start reports nothing.
    const auto again = load_settings(dir.path());
    EXPECT_FALSE(again.unreadable_file);
    EXPECT_EQ(again.settings, timer->settings.copy());
    // Back to root before kept runs, since the permissions row has to change the set-aside file's
    // mode.
    reader.reset();
    c.kept(dir.path() / "settings.json.bad");
  }
}

// What an earlier run set aside stays as it was, whatever its kind: the new one takes the next
// free name, and the line names that one.
TEST(SaveSettings, EarlierSetAsidesAreKept) {
  namespace fs = std::filesystem;
  // earlier builds what a previous run left behind, kept checks it afterwards, and taken is the
  // name the new set-aside must receive.
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> earlier;
    std::function<void(const fs::path& dir)> kept;
    const char* taken;
  };
  const auto folder_with_notes = [](const fs::path& at) {
    fs::create_directory(at);
    std::ofstream(at / "notes") << "mine";
  };
  // Names are tried as settings.json.bad, then .bad.2, .bad.3, skipping any that exist, whether
  // file or folder. The third row takes .3 because both earlier names are in use.
  const Case cases[] = {
      {"a folder", [&](const fs::path& dir) { folder_with_notes(dir / "settings.json.bad"); },
       [](const fs::path& dir) { EXPECT_EQ(read_file(dir / "settings.json.bad/notes"), "mine"); },
       "settings.json.bad.2"},
      {"a file", [](const fs::path& dir) { std::ofstream(dir / "settings.json.bad") << "first"; },
       [](const fs::path& dir) { EXPECT_EQ(read_file(dir / "settings.json.bad"), "first"); },
       "settings.json.bad.2"},
      {"a file and a folder",
       [&](const fs::path& dir) {
         std::ofstream(dir / "settings.json.bad") << "first";
         folder_with_notes(dir / "settings.json.bad.2");
       },
       [](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "settings.json.bad"), "first");
         EXPECT_EQ(read_file(dir / "settings.json.bad.2/notes"), "mine");
       },
       "settings.json.bad.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    c.earlier(dir.path());
    // The same truncated JSON in every row, so the set-aside contents can be matched exactly.
    std::ofstream(dir.path() / "settings.json") << "{\"pinned\": tru";
    auto timer = timer_for(dir.path(), load_settings(dir.path()).unreadable_file);
    Lines log;
    save_settings(*timer, log.sink());
    ASSERT_EQ(log.lines.size(), 1u);
    // The report ends with the chosen name, which differs per row.
    EXPECT_TRUE(log.lines[0].ends_with(std::string("set that aside as ") + c.taken))
        << log.lines[0];
    EXPECT_EQ(read_file(dir.path() / c.taken), "{\"pinned\": tru");
    c.kept(dir.path());
    // After the save, settings.json is readable again.
    EXPECT_FALSE(load_settings(dir.path()).unreadable_file);
  }
}

// A folder made where the file goes while the program runs: the next save keeps it aside and
// saves, so neither the saves nor the next start fail for good.
TEST(SaveSettings, AFolderMadeInTheFilesPlaceIsSetAsideByTheNextSave) {
  namespace fs = std::filesystem;
  // An older set-aside already holds the first name, so the folder must go to settings.json.bad.2.
  TempFolder dir;
  std::ofstream(dir.path() / "settings.json.bad") << "an older one";
  auto timer = timer_for(dir.path());
  Lines log;
  // The first save writes the file normally; the file is then swapped for a folder without the
  // Timer knowing.
  save_settings(*timer, log.sink());
  fs::remove(dir.path() / "settings.json");
  fs::create_directory(dir.path() / "settings.json");
  std::ofstream(dir.path() / "settings.json" / "notes") << "mine";

  timer->settings.with([](Settings& s) { s.shortcut = "Ctrl+K"; });
  // The Timer has no unreadable reason, so it is the save itself that finds the folder. The second
  // save must then find a file again and stay quiet.
  save_settings(*timer, log.sink());
  save_settings(*timer, log.sink());
  ASSERT_EQ(log.lines.size(), 1u);
  // This wording differs from the line for unreadable files and speaks of a folder.
  EXPECT_TRUE(log.lines[0].starts_with("Kelpa Timer found a folder at ")) << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with("set that folder aside as settings.json.bad.2"))
      << log.lines[0];
  EXPECT_EQ(read_file(dir.path() / "settings.json.bad"), "an older one");
  EXPECT_EQ(read_file(dir.path() / "settings.json.bad.2" / "notes"), "mine");
  const auto loaded = load_settings(dir.path());
  EXPECT_FALSE(loaded.unreadable_file);
  EXPECT_EQ(loaded.settings.shortcut, "Ctrl+K");
}

// A removed data folder is made again on the next save, with no report.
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
  // A plain file stands where the data folder should go, so no folder can be created and every
  // write fails.
  std::ofstream(dir.path() / "file") << "x";  // where the data folder should be
  auto timer = timer_for(dir.path() / "file");
  Lines log;
  timer->settings.with([](Settings& s) { s.mini = false; });
  save_settings(*timer, log.sink());
  // Unlike the set-aside line, each failed save reports: two saves give two lines.
  save_settings(*timer, log.sink());
  ASSERT_EQ(log.lines.size(), 2u);
  for (const auto& line : log.lines)
    EXPECT_TRUE(line.starts_with("Kelpa Timer couldn't keep its settings: ")) << line;
  // The change stays in memory even though the file was never written.
  EXPECT_EQ(timer->settings.copy().mini, false);
}

// Four threads each make 25 changes, each followed by a save, and the saves may interleave.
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
        // An empty FailureLine; this test checks only the file.
        save_settings(*timer, {});
      }
    });
  }
  // Clearing the vector joins every jthread, so all saves have finished before the file is read.
  threads.clear();
  // The last save ran after the last change, so the file holds the final settings.
  auto loaded = load_settings(dir.path());
  EXPECT_FALSE(loaded.unreadable_file);
  EXPECT_EQ(loaded.settings, timer->settings.copy());
  // Only settings.json remains: no temporary file from any overlapping save is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace kelpa::app
