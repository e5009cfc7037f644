// The three lists of commands agree: the dispatcher's names, the compiled-in commands.json
// (local and remote) and the permission manifest's allow set.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/access_control.hpp"
#include "shell/config_files.hpp"

namespace kelpa::desktop_tests {
namespace {

TEST(CommandLists, DispatcherCommandsJsonAndManifestNameTheSame28Commands) {
  std::set<std::string> dispatched;
  for (auto name : commands::Dispatcher::command_names()) dispatched.emplace(name);

  auto lists = nlohmann::json::parse(shell::config_files::commands_json());
  std::set<std::string> listed;
  for (const char* part : {"local", "remote"}) {
    for (const auto& name : lists.at(part)) listed.insert(name.get<std::string>());
  }

  auto manifest = shell::read_manifest(shell::config_files::app_acl_json());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  std::set<std::string> allowed;
  for (const auto& [id, permission] : manifest->permissions) {
    allowed.insert(permission.allowed.begin(), permission.allowed.end());
  }

  EXPECT_EQ(dispatched.size(), 28u);
  EXPECT_EQ(dispatched, listed);
  EXPECT_EQ(dispatched, allowed);
}

}  // namespace
}  // namespace kelpa::desktop_tests
