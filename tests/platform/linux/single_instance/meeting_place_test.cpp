/*
 * Tests meeting_place, which takes a MeetingFacts and picks the folder where one user's launches
 * meet, the older folders they must also look in, and a remedy or error text. It also tests
 * folder_name_part, which turns a host name into a single path component. desktop() gives the
 * baseline facts, and each case edits a copy of them through with(). A case with an empty folder
 * expects an error containing said. Any other case checks the folder, the older list in order, and
 * that the remedy contains said.
 */
#include "platform/linux/single_instance/meeting_place.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpa::platform::linux_desktop {
namespace {

constexpr const char* kId = "work.kelpa.timer";
// Appears in the expected fallback folder name, instance- followed by this text.
constexpr const char* kMachine = "3d1219c7c4c5404aaa1f6d2a48adfda4";

// A user logged in to a desktop, XDG_RUNTIME_DIR set, on host "desk".
MeetingFacts desktop() {
  MeetingFacts facts;
  facts.uid = 1000;
  facts.runtime_dir = "/run/user/1000";
  // Cases that clear this flag move the place out of the runtime folder, even when the environment
  // names it.
  facts.runtime_dir_private = true;
  facts.data_dir = "/home/a/.local/share/work.kelpa.timer";
  facts.machine_id = kMachine;
  facts.host = "desk";
  // What XDG_RUNTIME_DIR says, kept apart from runtime_dir; a trailing or doubled slash still
  // counts as the same folder.
  facts.runtime_from_environment = "/run/user/1000";
  facts.home = "/home/a";
  return facts;
}

// Where launches meet, which older versions' folders they look in, and what a launch is told
// where there is no place. Whatever the launch's environment names, the place is the user's
// runtime folder on the machine; the data folder, by machine id, only where the machine has
// none.
TEST(MeetingPlace, TheRuntimeFolderOfTheMachineElseTheDataFolderByMachineId) {
  const std::string data = "/home/a/.local/share/work.kelpa.timer";
  const std::string older_cache = "/home/a/.cache/work.kelpa.timer/instance-desk";
  struct Case {
    const char* name;
    MeetingFacts facts;
    std::string folder;  // empty: no place
    std::vector<std::string> older;
    std::string said;  // a part of the remedy, or of the failure
  };
  // Copies the baseline and applies one change, so each case states only how it differs.
  auto with = [](auto change) {
    MeetingFacts facts = desktop();
    change(facts);
    return facts;
  };
  // Where the environment's runtime folder or the machine's runtime folder is not the chosen
  // place, its app folder appears among the older folders, between the data folder's entry and the
  // cache's entry.
  const Case cases[] = {
      {"a desktop launch",
       desktop(),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-desk", older_cache},
       ""},
      {"a shell without XDG_RUNTIME_DIR",
       with([](auto& f) { f.runtime_from_environment.reset(); }),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-desk", older_cache},
       ""},
      {"XDG_RUNTIME_DIR elsewhere",
       with([](auto& f) { f.runtime_from_environment = "/tmp/xdg-1000"; }),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-desk", "/tmp/xdg-1000/work.kelpa.timer", older_cache},
       ""},
      {"another host name",
       with([](auto& f) { f.host = "desk-2"; }),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-desk-2", "/home/a/.cache/work.kelpa.timer/instance-desk-2"},
       ""},
      {"no data folder, no home",
       with([](auto& f) {
         // With no data folder and no home, the older list is empty, since every older folder lies
         // under one of them.
         f.data_dir.clear();
         f.home.clear();
       }),
       "/run/user/1000/work.kelpa.timer",
       {},
       ""},
      {"no runtime folder",
       with([](auto& f) {
         f.runtime_dir_private = false;
         f.runtime_from_environment.reset();
       }),
       data + "/instance-" + kMachine,
       {data + "/instance-desk", older_cache},
       "a disk that keeps owners and modes"},
      {"no runtime folder, another host name",
       with([](auto& f) {
         f.runtime_dir_private = false;
         f.runtime_from_environment.reset();
         f.host = "desk-2";
       }),
       data + "/instance-" + kMachine,
       {data + "/instance-desk-2", "/home/a/.cache/work.kelpa.timer/instance-desk-2"},
       "XDG_DATA_HOME"},
      // A runtime folder that isn't private (another user's, open to others) is never used,
      // whatever XDG_RUNTIME_DIR says.
      {"a runtime folder others may enter",
       with([](auto& f) { f.runtime_dir_private = false; }),
       data + "/instance-" + kMachine,
       {data + "/instance-desk", "/run/user/1000/work.kelpa.timer", older_cache},
       "login"},
      {"no runtime folder, no data folder",
       with([](auto& f) {
         // With neither a private runtime folder nor a data folder there is no place at all, and
         // the error names what to set.
         f.runtime_dir_private = false;
         f.data_dir.clear();
       }),
       "",
       {},
       "neither XDG_DATA_HOME nor HOME"},
      {"no runtime folder, no machine id",
       with([](auto& f) {
         f.runtime_dir_private = false;
         // Without a machine id the data-folder fallback has no name to use.
         f.machine_id.clear();
       }),
       "",
       {},
       "systemd-machine-id-setup"},
      {"XDG_RUNTIME_DIR spelled otherwise",
       with([](auto& f) { f.runtime_from_environment = "/run/user//1000/"; }),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-desk", older_cache},
       ""},
      {"an empty host name",
       with([](auto& f) { f.host = ""; }),
       "/run/user/1000/work.kelpa.timer",
       {data + "/instance-localhost", "/home/a/.cache/work.kelpa.timer/instance-localhost"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = meeting_place(c.facts, kId);
    if (c.folder.empty()) {
      // place->folder is evaluated only when the assertion fails, to print the folder that was not
      // expected.
      ASSERT_FALSE(place.has_value()) << place->folder;
      // An empty said would match any text, since find returns 0 for an empty string.
      EXPECT_NE(place.error().find(c.said), std::string::npos) << place.error();
      continue;
    }
    ASSERT_TRUE(place.has_value()) << place.error();
    EXPECT_EQ(place->folder, c.folder);
    std::vector<std::string> older;
    // Converted to strings so the comparison is textual and keeps the order.
    for (const auto& folder : place->older) older.push_back(folder.string());
    EXPECT_EQ(older, c.older);
    EXPECT_NE(place->remedy.find(c.said), std::string::npos) << place->remedy;
  }
}

TEST(MeetingPlace, FolderNamePartsAreOneHarmlessName) {
  // Separators and spaces become underscores, a name meaning the parent folder becomes localhost
  // as an empty host does above, and dots inside an ordinary name stay.
  EXPECT_EQ(folder_name_part("a/b c"), "a_b_c");
  EXPECT_EQ(folder_name_part(".."), "localhost");
  EXPECT_EQ(folder_name_part("desk.lan"), "desk.lan");
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
