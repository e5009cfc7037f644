#include "shell/remote_capability.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/config_files.hpp"
#include "shell/window_labels.hpp"

namespace kelpa::shell {

std::expected<Remote, std::string> deserialize_remote(std::string_view json_text) {
  // Parsing with exceptions off turns malformed text into a discarded value instead of a throw, so
  // each failure comes back as an error text.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("expected a JSON object");
  auto list = doc.find("remote");
  if (list == doc.end()) return std::unexpected("missing field `remote`");
  if (!list->is_array()) return std::unexpected("`remote` is not a list");
  Remote out;
  for (const auto& name : *list) {
    // One non-text entry fails the whole list, with nothing partial returned; an empty array gives
    // an empty Remote.
    if (!name.is_string()) return std::unexpected("`remote` holds something other than text");
    out.remote.push_back(name.get<std::string>());
  }
  return out;
}

std::vector<std::string> remote_permission_ids() {
  auto remote = deserialize_remote(config_files::commands_json());
  if (!remote) {
    // The text is compiled in; failing here is a broken build.
    std::fputs("commands.json lists the commands\n", stderr);
    std::abort();
  }
  std::vector<std::string> ids;
  for (const std::string& name : remote->remote) ids.push_back(permission_id(name));
  return ids;
}

Capability remote_capability(std::span<const std::string> origins) {
  Capability capability;
  capability.identifier = "remote";
  capability.local = false;
  for (const std::string& origin : origins) capability.remote_urls.push_back(origin + "/*");
  capability.windows = {std::string(kMainLabel), std::string(kQuickBarLabel)};
  capability.permissions = remote_permission_ids();
  return capability;
}

}  // namespace kelpa::shell
