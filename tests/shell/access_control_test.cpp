/*
 * Tests command access control. AccessControl::compiled_in builds tables from compiled-in config
 * texts, add_capability adds a capability's permissions, and admit takes a command with the
 * caller's window label, label and URL and either admits it or returns a "not allowed by ACL"
 * error. Further cases check remote_capability, deserialize_remote, permission_id and glob_match.
 * The last cases check that the compiled-in command lists, manifest and popover capability agree
 * with each other and with the config files on disk.
 */
#include "shell/access_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "shell/config_files.hpp"
#include "shell/remote_capability.hpp"

namespace kelpa::shell {
namespace {

// The commands of the "local" list, in the order commands.json holds them; the popover page may
// call each one.
const std::vector<std::string> kLocal = {
    "snapshot",      "sign_in",        "cancel_sign_in", "sign_out",          "start",
    "stop",          "refresh",        "open_link",      "open_notices",      "set_autostart",
    "set_pinned",    "set_mini",       "resize_window",  "set_notifications", "hide",
    "quit",          "install_update", "show_main",      "set_shortcut",      "mark_done",
    "set_todo_time", "add_todo",       "save_note",      "move_ticket",       "search"};
// The "remote" list, granted only to the main and quickbar windows at the listed origins.
const std::vector<std::string> kRemote = {"timer_changed", "show_quick_bar", "hide_quick_bar"};
// Framework plugin commands that are granted to the popover along with the local ones.
const std::vector<std::string> kFramework = {"plugin:event|listen", "plugin:event|unlisten",
                                             "plugin:window|start_dragging"};

// The two origins the remote capability is built for; the second has another host and an explicit
// port.
const std::string kService = "https://kelpa.example";
const std::string kOtherServer = "https://eu.kelpa.example:8443";

// Builds the compiled-in tables and adds the remote capability for both origins, flagging either
// failure as a test error.
AccessControl with_remote() {
  auto control = AccessControl::compiled_in();
  EXPECT_TRUE(control.has_value()) << control.error();
  std::vector<std::string> origins = {kService, kOtherServer};
  auto added = control->add_capability(remote_capability(origins));
  EXPECT_TRUE(added.has_value()) << added.error();
  return *std::move(control);
}

// Union of the given lists as a set, for membership checks.
std::set<std::string> set_of(std::initializer_list<const std::vector<std::string>*> lists) {
  std::set<std::string> out;
  for (const auto* list : lists) out.insert(list->begin(), list->end());
  return out;
}

TEST(AccessControl, AdmitsEachCommandOnlyWhereTheTablesGrantIt) {
  const AccessControl control = with_remote();
  // The popover page gets the local and framework commands, main and quickbar at a listed origin
  // get the remote ones, and every other situation gets nothing.
  const std::set<std::string> popover = set_of({&kLocal, &kFramework});
  const std::set<std::string> remote = set_of({&kRemote});
  const std::set<std::string> none;

  struct Situation {
    std::string window;
    std::string url;
    const std::set<std::string>* admitted;
  };
  // Each row pairs a window label and URL with the commands that must pass. Local pages match only
  // the popover with the exact lowercase scheme and host, with any path, query or fragment. Remote
  // pages match only main or quickbar at a listed origin with the exact scheme, host and port, so
  // a longer host, a user-info prefix, another port, plain http or a changed case does not match.
  const std::vector<Situation> situations = {
      {"popover", "kelpa-app://localhost/index.html", &popover},
      {"popover", "kelpa-app://localhost/index.html?x=1#top", &popover},
      {"popover", "kelpa-app://localhost/assets/other.html", &popover},
      {"popover", kService + "/focus", &none},
      {"popover", "https://elsewhere.example/index.html", &none},
      {"main", kService + "/focus", &remote},
      {"main", kService + "/", &remote},
      {"quickbar", kService + "/quick?window=clear", &remote},
      {"main", kOtherServer + "/meetings/7", &remote},
      {"main", "kelpa-app://localhost/offline.html?to=https%3A%2F%2Fkelpa.example", &none},
      {"main", "kelpa-app://localhost/index.html", &none},
      {"quickbar", "kelpa-app://localhost/index.html", &none},
      {"popout-1", kService + "/focus", &none},
      {"popout-12", "kelpa-app://localhost/index.html", &none},
      {"main", "https://evil.example/focus", &none},
      {"main", "https://kelpa.example.evil.example/", &none},
      {"main", "https://kelpa.example@evil.example/", &none},
      {"main", "https://kelpa.example:444/focus", &none},
      {"main", "http://kelpa.example/focus", &none},
      {"main", "https://eu.kelpa.example/focus", &none},
      {"main", "about:blank", &none},
      {"main", "", &none},
      {"other", kService + "/focus", &none},
      // Case variants are other labels and other URLs.
      {"Popover", "kelpa-app://localhost/index.html", &none},
      {"POPOVER", "kelpa-app://localhost/index.html", &none},
      {"Main", kService + "/focus", &none},
      {"popover", "KELPA-APP://localhost/index.html", &none},
      {"popover", "kelpa-app://LOCALHOST/index.html", &none},
      {"main", "https://KELPA.example/focus", &none},
  };
  // Every known command plus unknown variants: changed case, a hyphen instead of the low line,
  // framework commands that are not granted, an unknown name and the empty string, none of which
  // any situation admits.
  std::vector<std::string> commands = kLocal;
  commands.insert(commands.end(), kRemote.begin(), kRemote.end());
  commands.insert(commands.end(), kFramework.begin(), kFramework.end());
  for (const char* extra : {"Snapshot", "START", "timer-changed", "plugin:event|emit",
                            "plugin:window|close", "plugin:opener|open_url", "launch", ""}) {
    commands.emplace_back(extra);
  }

  for (const Situation& s : situations) {
    for (const std::string& command : commands) {
      // The window label fills both of the first two fields, and the URL goes last.
      auto verdict = control.admit(command, {s.window, s.window, s.url});
      bool expected = s.admitted->contains(command);
      EXPECT_EQ(verdict.has_value(), expected)
          << command << " from " << s.window << " at " << s.url;
      if (!verdict) {
        // Every refusal carries the same message naming the command.
        EXPECT_EQ(verdict.error(), "Command " + command + " not allowed by ACL");
      }
    }
  }
}

TEST(AccessControl, ResolvedTableHoldsOneLocalPopoverEntryPerGrantedCommand) {
  auto control = AccessControl::compiled_in();
  ASSERT_TRUE(control.has_value()) << control.error();
  std::vector<std::string> keys;
  // Without the remote capability, each granted command has exactly one entry, equal to the
  // popover's local grant.
  for (const auto& [command, entries] : control->resolved().allowed) {
    keys.push_back(command);
    ASSERT_EQ(entries.size(), 1u) << command;
    EXPECT_EQ(entries[0], (AccessEntry{true, "", {"popover"}, {}})) << command;
  }
  // Keys come back in sorted order, so this is the local and framework lists in byte order; the
  // remote commands are absent until a capability grants them.
  const std::vector<std::string> expected = {"add_todo",
                                             "cancel_sign_in",
                                             "hide",
                                             "install_update",
                                             "mark_done",
                                             "move_ticket",
                                             "open_link",
                                             "open_notices",
                                             "plugin:event|listen",
                                             "plugin:event|unlisten",
                                             "plugin:window|start_dragging",
                                             "quit",
                                             "refresh",
                                             "resize_window",
                                             "save_note",
                                             "search",
                                             "set_autostart",
                                             "set_mini",
                                             "set_notifications",
                                             "set_pinned",
                                             "set_shortcut",
                                             "set_todo_time",
                                             "show_main",
                                             "sign_in",
                                             "sign_out",
                                             "snapshot",
                                             "start",
                                             "stop"};
  EXPECT_EQ(keys, expected);
  // The compiled-in config denies nothing.
  EXPECT_TRUE(control->resolved().denied.empty());
}

TEST(AccessControl, CapabilityNamingAnUnknownPermissionChangesNothing) {
  auto control = AccessControl::compiled_in();
  ASSERT_TRUE(control.has_value());
  const auto before = control->resolved().allowed;
  for (const char* bad : {"allow-launch", "core:event:allow-emit", "nowhere:allow-x"}) {
    // Each capability pairs a valid permission with one that does not exist, so the error must
    // name the bad one and the whole add must leave allowed as it was, the valid permission
    // included.
    Capability cap{"bad", "", false, {kService + "/*"}, {"main"}, {}, {"allow-timer-changed", bad}};
    auto added = control->add_capability(cap);
    ASSERT_FALSE(added.has_value()) << bad;
    EXPECT_NE(added.error().find(bad), std::string::npos);
    EXPECT_EQ(control->resolved().allowed, before);
  }
}

TEST(AccessControl, DeniedEntryWinsOverAllowed) {
  auto control = AccessControl::compiled_in();
  ASSERT_TRUE(control.has_value());
  // A local capability for the popover whose only permission is deny-quit.
  ASSERT_TRUE(control->add_capability({"no-quit", "", true, {}, {"popover"}, {}, {"deny-quit"}}));
  // The deny blocks quit even though the popover's local grant allows it, while other commands are
  // still admitted.
  EXPECT_FALSE(control->admit("quit", {"popover", "popover", "kelpa-app://localhost/index.html"}));
  EXPECT_TRUE(control->admit("stop", {"popover", "popover", "kelpa-app://localhost/index.html"}));
}

TEST(RemoteCapability, OnePatternPerOriginInOrderForMainAndQuickBar) {
  struct Case {
    std::vector<std::string> origins;
    std::vector<std::string> patterns;
  };
  const std::vector<Case> cases = {
      {{kService}, {kService + "/*"}},
      {{kService, kOtherServer}, {kService + "/*", kOtherServer + "/*"}},
  };
  for (const Case& c : cases) {
    Capability cap = remote_capability(c.origins);
    EXPECT_EQ(cap.identifier, "remote");
    EXPECT_EQ(cap.description, "");
    EXPECT_FALSE(cap.local);
    EXPECT_EQ(cap.remote_urls, c.patterns);
    EXPECT_EQ(cap.windows, (std::vector<std::string>{"main", "quickbar"}));
    EXPECT_TRUE(cap.web_views.empty());
    EXPECT_EQ(cap.permissions,
              (std::vector<std::string>{"allow-timer-changed", "allow-show-quick-bar",
                                        "allow-hide-quick-bar"}));
  }
}

TEST(RemoteCapability, DeserializeNeedsARemoteList) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only an object whose remote member is an array of strings parses; other members such as local
  // are ignored whatever their type, and invalid JSON fails.
  const Case cases[] = {
      {R"({"remote": ["a", "b"], "local": 5})", true},
      {R"({"local": []})", false},
      {R"({"remote": "timer_changed"})", false},
      {R"({"remote": [1]})", false},
      {R"([])", false},
      {"{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(deserialize_remote(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(deserialize_remote(R"({"remote": ["a", "b"]})")->remote,
            (std::vector<std::string>{"a", "b"}));
}

TEST(PermissionId, ReplacesEveryLowLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"set_todo_time", "allow-set-todo-time"},
      {"cancel_sign_in", "allow-cancel-sign-in"},
      {"quit", "allow-quit"},
      {"__x", "allow---x"},
  };
  // Every low line becomes a hyphen after the allow- prefix, leading and repeated ones included.
  for (auto [command, id] : cases) EXPECT_EQ(permission_id(command), id);
}

TEST(GlobMatch, StarMatchesAnyRunOtherBytesThemselves) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Only * is special and matches any run of bytes, the empty run included; every other byte must
  // match exactly and case-sensitively, and the whole text must be consumed.
  const Case cases[] = {
      {"popover", "popover", true},
      {"popover", "popover2", false},
      {"popover", "Popover", false},
      {"https://a/*", "https://a/", true},
      {"https://a/*", "https://a/b/c?d", true},
      {"https://a/*", "https://a", false},
      {"https://a/*", "https://ab/", false},
      {"popout-*", "popout-", true},
      {"*", "", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-c-b", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

// The names the tables know must be the commands of commands.json, each with exactly one
// "allow-" and one "deny-" permission, and the popover's capability must grant the "local" list.
TEST(CommandLists, CommandsJsonManifestAndPopoverCapabilityAgree) {
  const std::string_view text = config_files::commands_json();
  // Pins the byte length and requires as many carriage returns as newlines, as CRLF line endings
  // give.
  EXPECT_EQ(text.size(), 551u);
  EXPECT_EQ(std::ranges::count(text, '\n'), std::ranges::count(text, '\r'));
  // Parsed as ordered_json with exceptions off, so key order is kept and a parse failure yields a
  // discarded value that fails is_object.
  auto lists = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(lists.is_object());
  ASSERT_EQ(lists.size(), 2u);
  // local must be the first key.
  EXPECT_EQ(lists.begin().key(), "local");
  EXPECT_EQ(lists["local"].get<std::vector<std::string>>(), kLocal);
  EXPECT_EQ(lists["remote"].get<std::vector<std::string>>(), kRemote);

  auto manifest = read_manifest(config_files::app_acl_json());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // 56 permissions: one allow- and one deny- for each of the 28 commands.
  EXPECT_EQ(manifest->permissions.size(), 56u);
  std::set<std::string> allowed, denied;
  for (const auto& [id, permission] : manifest->permissions) {
    ASSERT_EQ(permission.allowed.size() + permission.denied.size(), 1u) << id;
    if (!permission.allowed.empty()) {
      EXPECT_EQ(id, permission_id(permission.allowed[0]));
      allowed.insert(permission.allowed[0]);
    } else {
      // permission_id gives the allow- form, and dropping its six-byte "allow-" prefix and adding
      // "deny-" gives the deny id, so quit becomes allow-quit and then deny-quit.
      EXPECT_EQ(id, "deny-" + permission_id(permission.denied[0]).substr(6));
      denied.insert(permission.denied[0]);
    }
  }
  const std::set<std::string> all = set_of({&kLocal, &kRemote});
  EXPECT_EQ(all.size(), 28u);
  EXPECT_EQ(allowed, all);
  // Both sets equal the union of the local and remote lists, so no command lacks either
  // permission.
  EXPECT_EQ(denied, all);

  auto popover = read_capability(config_files::popover_local_json());
  ASSERT_TRUE(popover.has_value()) << popover.error();
  std::vector<std::string> expected;
  for (const std::string& c : kLocal) expected.push_back(permission_id(c));
  // The popover capability lists the local commands' allow- ids in order, followed by the three
  // core permissions that match the framework commands.
  expected.insert(expected.end(), {"core:event:allow-listen", "core:event:allow-unlisten",
                                   "core:window:allow-start-dragging"});
  EXPECT_EQ(popover->permissions, expected);
  EXPECT_EQ(popover->windows, (std::vector<std::string>{"popover"}));
  EXPECT_TRUE(popover->local);
  EXPECT_TRUE(popover->remote_urls.empty());
}

TEST(CommandLists, CompiledInTextsAreTheFilesOfConfig) {
  const std::pair<const char*, std::string_view> files[] = {
      {"commands.json", config_files::commands_json()},
      {"app_acl.json", config_files::app_acl_json()},
      {"popover-local.json", config_files::popover_local_json()},
  };
  for (auto [name, compiled] : files) {
    // Read in binary mode from the source tree's config folder, so the CRLF bytes compare exactly.
    std::ifstream in(std::string(KELPA_SOURCE_DIR) + "/config/" + name, std::ios::binary);
    // A missing file reads as empty and fails the comparison.
    std::string on_disk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(compiled, on_disk) << name;
  }
}

}  // namespace
}  // namespace kelpa::shell
