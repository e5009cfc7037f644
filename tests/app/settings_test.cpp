/*
 * Tests the settings file format and the helpers that read and write it. format_settings must
 * produce exactly the bytes of the fixture files in KELPA_APP_TEST_DATA, and parse_settings must
 * read them back and decide every edge case. load_settings and write_settings_file are checked
 * against a temporary folder. Parsing is strict: any fault of form rejects the whole text, while a
 * number outside its type's range only unsets its own setting.
 */
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_folder.hpp"

namespace kelpa::app {
namespace {

using testing::read_file;
using testing::TempFolder;

// Writes the raw bytes in binary mode, so the text reaches the file unchanged.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets every field away from its default, so the full fixture covers each key. floating_at holds
// the largest and smallest 32-bit ints and the frame width the largest unsigned 32-bit value, the
// edges parse_settings still accepts.
Settings full_settings() {
  Settings s;
  s.pinned = false;
  s.window_at = Position{-10, 20};
  s.height = 512;
  s.mini = true;
  s.shown = false;
  s.floating = true;
  s.floating_at = Position{2147483647, -2147483647 - 1};
  s.look =
      nlohmann::json{{"shade", "dark"}, {"accent", "#ff8800"}, {"tags", nlohmann::json::array()}};
  s.notifications = false;
  s.shown_reminders = {"r1", "r2"};
  s.main_frame = MainFrame{-8, 12, 4294967295u, 820};
  s.shortcut = "Ctrl+Alt+K";
  s.autostart_args = true;
  return s;
}

// Folder of the fixture files, given by the build as a macro.
const std::filesystem::path kData = KELPA_APP_TEST_DATA;

// A byte-for-byte comparison, so spacing, key order and number forms from format_settings must all
// match the fixtures.
TEST(SettingsFormat, WritesTheExactBytesOfTheFileFormat) {
  EXPECT_EQ(format_settings(full_settings()), read_file(kData / "settings_full.json"));
  EXPECT_EQ(format_settings(Settings{}), read_file(kData / "settings_unset.json"));
}

TEST(SettingsFormat, ReadsBackWhatItWrites) {
  auto parsed = parse_settings(read_file(kData / "settings_full.json"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, full_settings());
  EXPECT_EQ(parse_settings(read_file(kData / "settings_unset.json")), Settings{});
}

// Whole numbers keep a fraction, so 512 is written 512.0. Other values take their shortest form,
// and values JSON can't hold become null.
TEST(SettingsFormat, HeightIsWrittenInItsShortestFormOrNull) {
  const std::pair<double, const char*> cases[] = {
      {512, "512.0"},
      {612.5, "612.5"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}};
  for (const auto& [height, text] : cases) {
    Settings s;
    s.height = height;
    // Matched with the newline, indent and trailing comma around it, so the case also fixes that
    // height is never the last key.
    EXPECT_NE(format_settings(s).find(std::string("\n  \"height\": ") + text + ",\n"),
              std::string::npos)
        << text;
  }
}

// popoverAt is read as windowAt, theme is an unknown key that is dropped on writing, and a null
// look leaves look unset.
TEST(SettingsFormat, AliasesUnknownKeysAndWhatIsAccepted) {
  auto aliased =
      parse_settings(R"({"popoverAt": [10, 20], "theme": {"x": [1, {"y": null}]}, "look": null})");
  ASSERT_TRUE(aliased);
  EXPECT_EQ(aliased->window_at, (Position{10, 20}));
  EXPECT_FALSE(aliased->look);
  EXPECT_EQ(format_settings(*aliased).find("theme"), std::string::npos);
  EXPECT_NE(format_settings(*aliased).find("\"windowAt\": [\n    10,\n    20\n  ]"),
            std::string::npos);

  // Surrounding whitespace is allowed, and 1e2 reads as the double 100 for height.
  auto frame = parse_settings(R"( {"mainFrame": [-8, 12, 1200, 820], "height": 1e2} )"
                              "\n\t");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->main_frame, (MainFrame{-8, 12, 1200, 820}));
  EXPECT_EQ(frame->height, 100.0);

  // Only the file's own keys must be unique; a value that any JSON may fill reads last-wins.
  auto nested = parse_settings(R"({"look": {"a": 1, "a": 2}, "theme": {"b": 1, "b": 2}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested->look, nlohmann::json({{"a", 2}}));
  // A repeated unknown key is accepted, unlike a repeated known one.
  auto unknown_twice = parse_settings(R"({"theme": 1, "theme": 2, "pinned": false})");
  ASSERT_TRUE(unknown_twice);
  EXPECT_EQ(unknown_twice->pinned, false);

  auto empty = parse_settings("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->shown_reminders.empty());
}

// Each text holds a single fault that makes parse_settings return nothing. The faults are an alias
// beside its key, a repeated key, a wrong type, a fractional or short frame, an integer coordinate
// written with an exponent or a decimal point, trailing text, a non-object, empty text and invalid
// UTF-8.
TEST(SettingsFormat, AnyFaultDiscardsTheWholeFile) {
  const char* faulty[] = {
      R"({"windowAt": [1, 2], "popoverAt": [1, 2]})",
      R"({"pinned": true, "pinned": false})",
      R"({"shownReminders": null})",
      R"({"shownReminders": ["a", 1]})",
      R"({"pinned": true,})",
      R"({"pinned": 1})",
      R"({"mainFrame": [1.5, 2, 3, 4]})",
      R"({"mainFrame": [1, 2, 3]})",
      R"({"windowAt": [1e1, 0]})",
      R"({"windowAt": [1.0, 0]})",
      R"({"floatingAt": [1, 2, 3]})",
      R"({"height": "560"})",
      R"({"shortcut": 5})",
      R"({"autostartArgs": "yes"})",
      R"({"pinned": true} x)",
      R"({"pinned": true} {})",
      R"([1, 2])",
      "\"settings\"",
      "",
      "{\"shortcut\": \"\xff\"}",
  };
  for (const char* text : faulty) EXPECT_FALSE(parse_settings(text)) << text;
}

// Each text has one number beyond its type's range. Parsing still succeeds, that setting stays
// unset and the rest are kept, so every case must equal pinned false with the reminder r1.
TEST(SettingsFormat, AnOutOfRangeNumberUnsetsOnlyItsSetting) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"height beyond a double", R"({"height": 1e400, "pinned": false, "shownReminders": ["r1"]})"},
      {"height below a double",
       R"({"pinned": false, "height": -1E+400, "shownReminders": ["r1"]})"},
      {"width below zero", R"({"mainFrame": [-8, 12, -1200, 820], "pinned": false,
                              "shownReminders": ["r1"]})"},
      {"width beyond 32 bits", R"({"mainFrame": [1, 2, 4294967296, 4], "pinned": false,
                                  "shownReminders": ["r1"]})"},
      {"x beyond 32 bits", R"({"pinned": false, "windowAt": [2147483648, 0],
                              "shownReminders": ["r1"]})"},
      {"y beyond 64 bits", R"({"pinned": false, "popoverAt": [0, -99999999999999999999999],
                              "shownReminders": ["r1"]})"},
      {"inside the look", R"({"look": {"a": [1e999]}, "pinned": false, "shownReminders": ["r1"]})"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_settings(c.text);
    ASSERT_TRUE(parsed) << c.name;
    Settings expected;
    expected.pinned = false;
    expected.shown_reminders = {"r1"};
    EXPECT_EQ(*parsed, expected) << c.name;
  }
  // Numbers in strings are text; the form rules still hold around an out-of-range number.
  auto text = parse_settings(R"({"shortcut": "1e400", "height": 1e400})");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->shortcut, "1e400");
  EXPECT_FALSE(text->height);
  // An out-of-range number excuses no other fault: a wrong type, a repeated key, a fractional
  // coordinate or a malformed number still rejects the whole text.
  EXPECT_FALSE(parse_settings(R"({"height": 1e400, "pinned": 1})"));
  EXPECT_FALSE(parse_settings(R"({"height": 1e400, "height": 5})"));
  EXPECT_FALSE(parse_settings(R"({"windowAt": [1.5, 2147483648]})"));
  EXPECT_FALSE(parse_settings(R"({"height": 1e400.5})"));
}

// A missing folder gives the defaults and no reason. A faulty file gives the defaults plus a
// reason and is left untouched on disk.
TEST(SettingsFile, LoadingMissingAndFaultyFiles) {
  TempFolder dir;
  auto missing = load_settings(dir.path() / "nowhere");
  EXPECT_EQ(missing.settings, Settings{});
  EXPECT_FALSE(missing.unreadable_file);

  write_file(dir.path() / "settings.json", R"({"pinned": false, "shownReminders": null})");
  auto faulty = load_settings(dir.path());
  EXPECT_EQ(faulty.settings, Settings{});
  EXPECT_TRUE(faulty.unreadable_file);
  EXPECT_EQ(read_file(dir.path() / "settings.json"),
            R"({"pinned": false, "shownReminders": null})");

  write_file(dir.path() / "settings.json", R"({"pinned": false})");
  auto good = load_settings(dir.path());
  EXPECT_EQ(good.settings.pinned, false);
  EXPECT_FALSE(good.unreadable_file);
}

// The parent folders are created as needed, and a second write replaces the first one whole.
TEST(SettingsFile, WriteCreatesTheFolderAndReplacesTheFileWhole) {
  TempFolder dir;
  const auto folder = dir.path() / "deeper" / "work.kelpa.timer";
  ASSERT_TRUE(write_settings_file(folder, full_settings()));
  EXPECT_EQ(read_file(folder / "settings.json"), read_file(kData / "settings_full.json"));

  ASSERT_TRUE(write_settings_file(folder, Settings{}));
  EXPECT_EQ(read_file(folder / "settings.json"), read_file(kData / "settings_unset.json"));
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// The error is a sentence that includes the path that failed.
TEST(SettingsFile, WriteFailureIsASentenceNamingThePath) {
  TempFolder dir;
  write_file(dir.path() / "taken", "a file where the folder should be");
  auto result = write_settings_file(dir.path() / "taken", Settings{});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find((dir.path() / "taken").string()), std::string::npos)
      << result.error();
}

}  // namespace
}  // namespace kelpa::app
