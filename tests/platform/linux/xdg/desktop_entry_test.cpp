/*
 * Tests the desktop entries written for autostart and for URL schemes. It covers the quoting of
 * Exec arguments, the exact text, mode and rename-based rewrite of the autostart entry, the scheme
 * handler entry and the links picked from start arguments, and registration as default handler,
 * checked with xdg-mime. The registration tests point XDG_DATA_HOME, XDG_CONFIG_HOME and HOME at a
 * temporary folder, so that files and queries land there.
 */
#include "platform/linux/xdg/desktop_entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/linux/autostart/xdg_autostart.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

using kelpa::testing::read_file;

// Gives each test a fresh temporary folder. temp is declared before root, so it is constructed
// before root is bound to its path.
class TempHome : public ::testing::Test {
 protected:
  kelpa::testing::TempFolder temp;
  const std::filesystem::path& root = temp.path();
};

TEST(DesktopEntry, ExecArgumentsAreQuotedByTheRules) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // Plain arguments stay bare. A space, quote, dollar, backtick, backslash, semicolon or an empty
  // argument brings double quotes, inside which quote, dollar, backtick and backslash each get a
  // backslash. A percent sign is doubled, with no quotes needed.
  const Case cases[] = {
      {"/usr/bin/kelpa-timer", "/usr/bin/kelpa-timer"},
      {"--autostart", "--autostart"},
      {"/opt/Kelpa Timer/bin/kelpa-timer", "\"/opt/Kelpa Timer/bin/kelpa-timer\""},
      {"a\"b", "\"a\\\"b\""},
      {"$HOME", "\"\\$HOME\""},
      {"`id`", "\"\\`id\\`\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"semi;colon", "\"semi;colon\""},
      {"50%", "50%%"},
      {"%u", "%%u"},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_argument(c.argument), c.quoted) << c.argument;
  // The string escapes of the file come on top: a backslash of the quoting is doubled again,
  // and a line break cannot end the key.
  EXPECT_EQ(exec_value({"/p/a\\b", "x\ny"}), "\"/p/a\\\\\\\\b\" \"x\\ny\"");
}

// The entry is named after the id given second to the constructor. Exec holds the quoted program
// path followed by the arguments passed to enable.
TEST_F(TempHome, AutostartEntryIsWrittenWholeAndRewrittenInOneRename) {
  XdgAutostart autostart(root / "config", "work.kelpa.timer", "Kelpa Timer",
                         "/opt/Kelpa Timer/bin/kelpa-timer");
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_TRUE(autostart.disable());  // nothing to remove
  ASSERT_TRUE(autostart.enable({"--autostart"}));
  const auto path = root / "config" / "autostart" / "work.kelpa.timer.desktop";
  EXPECT_EQ(autostart.entry_path(), path);
  EXPECT_EQ(read_file(path),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kelpa Timer\n"
            "Exec=\"/opt/Kelpa Timer/bin/kelpa-timer\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n"
            "X-GNOME-Autostart-Delay=5\n"
            "X-KDE-autostart-after=panel\n"
            "X-LXQt-Need-Tray=true\n");
  EXPECT_EQ(autostart.is_enabled().value(), true);

  struct stat first {};
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  // Masking with 0777 keeps only the permission bits, leaving out the file type and special bits.
  EXPECT_EQ(first.st_mode & 0777, 0644u);
  ASSERT_TRUE(autostart.enable({"--autostart", "--x"}));
  struct stat second {};
  ASSERT_EQ(stat(path.c_str(), &second), 0);
  // A new file took the old one's place, and nothing else is left in the folder.
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_NE(read_file(path).find("Exec=\"/opt/Kelpa Timer/bin/kelpa-timer\" --autostart --x\n"),
            std::string::npos);
  // std::distance from a directory_iterator to its default end counts the folder's entries; one
  // means only the entry itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled().value(), false);
}

// start_urls() picks from the last constructor list. It keeps the items whose scheme is kelpa in
// any case, and drops the program name and the https link.
TEST_F(TempHome, SchemeHandlerEntryAndStartLinks) {
  XdgDeepLinks links(root / "data", "work.kelpa.timer", "Kelpa Timer", "/usr/bin/kelpa-timer",
                     {"kelpa"},
                     {"kelpa-timer", "KELPA://open?path=/focus", "https://x", "kelpa:x"});
  EXPECT_EQ(links.entry_text(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kelpa Timer\n"
            "Exec=/usr/bin/kelpa-timer %u\n"
            "MimeType=x-scheme-handler/kelpa;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
  EXPECT_EQ(links.start_urls().value(),
            (std::vector<std::string>{"KELPA://open?path=/focus", "kelpa:x"}));

  // Only the third call reaches the handler. It fires once, with a JSON array of the kelpa links
  // in their order, the embedded quote escaped and mailto left out.
  std::vector<std::string> payloads;
  links.set_new_url_handler([&](const std::string& payload) { payloads.push_back(payload); });
  links.announce_from_arguments({"kelpa://quick-bar"});  // the program itself is no link
  links.announce_from_arguments({"kelpa-timer"});
  links.announce_from_arguments(
      {"kelpa-timer", "kelpa://quick-bar", "mailto:a@b", "kelpa://open?path=%2F\""});
  EXPECT_EQ(payloads,
            (std::vector<std::string>{R"(["kelpa://quick-bar","kelpa://open?path=%2F\""])"}));
}

// setenv changes the environment for the whole process, so the registration and the xdg-mime query
// below both read the temporary folders.
TEST_F(TempHome, RegisteringMakesUsTheDefaultHandler) {
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  XdgDeepLinks links(root / "data", "work.kelpa.timer", "Kelpa Timer", "/usr/bin/kelpa-timer",
                     {"kelpa"}, {});
  auto registered = links.register_schemes();
  ASSERT_TRUE(registered.has_value()) << registered.error();
  EXPECT_EQ(read_file(links.entry_path()), links.entry_text());
  // popen runs the query through the shell with the environment set above. Its first output line
  // is the desktop id of the default handler.
  FILE* query = popen("xdg-mime query default x-scheme-handler/kelpa", "r");
  ASSERT_NE(query, nullptr);
  char answer[256] = {};
  ASSERT_NE(fgets(answer, sizeof answer, query), nullptr);
  pclose(query);
  EXPECT_EQ(std::string(answer), "work.kelpa.timer-url-handler.desktop\n");
}

// At start a copy writes a per-user handler only where no handler answers the scheme: the
// user's own choice and a system install's own menu entry stay as they are, and a system
// install never points a per-user entry at a program its package may remove.
TEST_F(TempHome, AtStartOnlyAnUnansweredSchemeGetsAHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // each case in a fresh process: GIO caches
  // The fresh process runs this test again: it works in the first one's folder.
  if (std::getenv("KELPA_HANDLER_TEST_ROOT") == nullptr) {
    // The re-executed child inherits this variable, finds it set and skips this step. Both
    // processes therefore use the parent's folder rather than the child's own TempFolder.
    setenv("KELPA_HANDLER_TEST_ROOT", root.c_str(), 1);
  }
  const std::filesystem::path home = std::getenv("KELPA_HANDLER_TEST_ROOT");
  // Creates missing parent folders first. The stream is a temporary, so the file is closed at the
  // end of the statement.
  const auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  const std::filesystem::path program = home / "bin/kelpa-timer";
  write(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string handler_entry =
      "[Desktop Entry]\nType=Application\nName=Kelpa Timer\nExec=" + program.string() +
      " %u\nMimeType=x-scheme-handler/kelpa;\n";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> system_entry;  // the desktop id start-up found
    std::optional<std::string> answers;       // the handler afterwards
  };
  const Case cases[] = {
      {"the user's own handler",
       [&] {
         write(home / "data/applications/other.desktop",
               "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
               "MimeType=x-scheme-handler/kelpa;\n");
         write(home / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/kelpa=other.desktop;\n");
       },
       std::nullopt, "other.desktop"},
      {"a system install's own entry",
       [&] {
         // The system entry goes under the folder that is later set as XDG_DATA_DIRS.
         // update-desktop-database builds the mimeinfo.cache index that maps the scheme to that
         // entry.
         write(home / "system/applications/work.kelpa.timer.desktop", handler_entry);
         // What the package manager's trigger does on install.
         ASSERT_EQ(
             std::system(
                 ("update-desktop-database " + (home / "system/applications").string()).c_str()),
             0);
       },
       "work.kelpa.timer.desktop", "work.kelpa.timer.desktop"},
      {"a build tree where nothing answers", [] {}, std::nullopt,
       "work.kelpa.timer-url-handler.desktop"},
  };
  // Each case starts from empty data, config and system folders and writes its files before the
  // environment is set. bin and the program are kept between cases.
  for (const auto& c : cases) {
    std::filesystem::remove_all(home / "data");
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / "system");
    c.arrange();
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "system").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // The statement runs in a child process. Exit code 3 means system_entry_for found a different
    // desktop id from the one the case names, 4 means registering failed, and only 0 passes.
    EXPECT_EXIT(
        {
          if (c.system_entry &&
              system_entry_for("work.kelpa.timer", program, "kelpa") != c.system_entry) {
            _exit(3);
          }
          XdgDeepLinks links(home / "data", "work.kelpa.timer", "Kelpa Timer", program, {"kelpa"},
                             {});
          if (!links.register_unanswered_schemes(c.system_entry)) _exit(4);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
    // Back in the parent, the result is read from disk: the per-user entry must exist exactly when
    // the case expects it to be the answer.
    const bool per_user_entry =
        std::filesystem::exists(home / "data/applications/work.kelpa.timer-url-handler.desktop");
    EXPECT_EQ(per_user_entry, c.answers == "work.kelpa.timer-url-handler.desktop") << c.name;
    FILE* query = popen("xdg-mime query default x-scheme-handler/kelpa", "r");
    ASSERT_NE(query, nullptr);
    char answer[256] = {};
    // If xdg-mime prints nothing, answer stays empty, which then fails against the expected id
    // followed by a newline.
    if (fgets(answer, sizeof answer, query) == nullptr) answer[0] = 0;
    pclose(query);
    EXPECT_EQ(std::string(answer), *c.answers + "\n") << c.name;
  }
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
