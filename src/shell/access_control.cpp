/*
 * Builds and applies the table that decides which caller may invoke which command. A permission
 * manifest maps permission identifiers to lists of allowed and denied command names.
 * AccessControl::from stores the program's manifest under kAppManifest beside one generated
 * manifest per catalogue, then adds the popover capability. add_capability resolves each
 * permission a capability names against those manifests and copies the capability's page contexts
 * onto every command in resolved_.allowed or resolved_.denied. admit then consults both tables for
 * each call.
 */
#include "shell/access_control.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "shell/config_files.hpp"

namespace kelpa::shell {
namespace {

using nlohmann::json;

// The framework commands the shell implements itself, by catalogue. Each gets an "allow-"
// and a "deny-" permission; the command is reached as "plugin:<part>|<name>".
struct Catalogue {
  // Key of this catalogue's manifest in manifests_; capabilities reach its permissions as
  // "<key>:<identifier>", such as "core:event:allow-listen".
  std::string_view key;
  // Middle part of the full command name: "window" with "start_dragging" gives
  // "plugin:window|start_dragging".
  std::string_view part;
  std::vector<std::string_view> commands;
};

// Built once, on first call, and shared by every AccessControl made afterwards.
const std::vector<Catalogue>& framework_catalogues() {
  static const std::vector<Catalogue> catalogues = {
      {"core:event", "event", {"listen", "unlisten"}},
      {"core:window", "window", {"start_dragging"}},
  };
  return catalogues;
}

// Maps a command name to its permission spelling: "start_dragging" becomes "start-dragging".
std::string dashed(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Gives each command two permissions that each name only that command: for event/listen,
// "allow-listen" allows "plugin:event|listen" and "deny-listen" denies it.
PermissionManifest catalogue_manifest(const Catalogue& catalogue) {
  PermissionManifest manifest;
  for (std::string_view command : catalogue.commands) {
    std::string full = "plugin:" + std::string(catalogue.part) + "|" + std::string(command);
    std::string allow = "allow-" + dashed(command);
    std::string deny = "deny-" + dashed(command);
    manifest.permissions[allow] = {allow, {full}, {}};
    manifest.permissions[deny] = {deny, {}, {full}};
  }
  return manifest;
}

// The name in double quotes, for error texts. (Built by appending: GCC 12 misreads a literal
// added in front of a temporary string as an overlapping copy, -Wrestrict.)
std::string quoted(std::string_view name) {
  return std::string(1, '"').append(name).append(1, '"');
}

// A missing key reads as an empty list; a present value must be an array of strings, else the
// problem comes back as text naming the key.
std::expected<std::vector<std::string>, std::string> string_list(const json& object,
                                                                 std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<std::string>{};
  if (!it->is_array()) return std::unexpected(quoted(key) + " is not a list");
  std::vector<std::string> out;
  for (const json& item : *it) {
    if (!item.is_string()) {
      return std::unexpected(quoted(key) + " holds something other than text");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool fits_page(const AccessEntry& entry, std::string_view page_url) {
  if (entry.local) {
    return page_url.starts_with(std::string(kLocalOrigin) + "/");
  }
  return glob_match(entry.url_pattern, page_url);
}

// The caller must fit by window label or by web view label, and its page must fit too; an entry
// whose two label lists are both empty never matches.
bool matches(const AccessEntry& entry, const Caller& caller) {
  auto any_of = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return glob_match(p, label); });
  };
  bool who =
      any_of(entry.windows, caller.window_label) || any_of(entry.web_views, caller.web_view_label);
  return who && fits_page(entry, caller.page_url);
}

// A command with no row in the table matches nothing, which in the allow table means refusal.
bool any_match(const std::map<std::string, std::vector<AccessEntry>>& table,
               std::string_view command, const Caller& caller) {
  auto it = table.find(std::string(command));
  if (it == table.end()) return false;
  return std::ranges::any_of(it->second, [&](const AccessEntry& e) { return matches(e, caller); });
}

}  // namespace

std::string permission_id(std::string_view command) { return "allow-" + dashed(command); }

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // On a mismatch the last star is made to swallow one more byte and matching resumes after it:
  // "a*c" on "abbc" matches 'a', lets the star take nothing, fails 'c' against 'b' twice while
  // resume advances, then matches 'c' at the end.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// Parses without exceptions, a syntax error giving a discarded value; "identifier" is required, a
// "description" that is not text is ignored, and "local" must be a boolean when present.
std::expected<Capability, std::string> read_capability(std::string_view json_text) {
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::unexpected("a capability is a JSON object");
  }
  Capability cap;
  auto id = doc.find("identifier");
  if (id == doc.end() || !id->is_string()) {
    return std::unexpected("a capability needs an \"identifier\" text");
  }
  cap.identifier = id->get<std::string>();
  if (auto d = doc.find("description"); d != doc.end() && d->is_string()) {
    cap.description = d->get<std::string>();
  }
  if (auto l = doc.find("local"); l != doc.end()) {
    if (!l->is_boolean()) return std::unexpected("\"local\" is not true or false");
    cap.local = l->get<bool>();
  }
  auto remote = string_list(doc, "remote");
  auto windows = string_list(doc, "windows");
  auto web_views = string_list(doc, "webviews");
  auto permissions = string_list(doc, "permissions");
  // All four lists are read before any is checked, so the error returned is that of the first bad
  // one in the order remote, windows, webviews, permissions.
  for (const auto* list : {&remote, &windows, &web_views, &permissions}) {
    if (!list->has_value()) return std::unexpected(list->error());
  }
  cap.remote_urls = *std::move(remote);
  cap.windows = *std::move(windows);
  cap.web_views = *std::move(web_views);
  cap.permissions = *std::move(permissions);
  return cap;
}

// Each top-level key is a permission identifier whose object may give "allow" and "deny" lists;
// either list may be missing, and other keys are ignored.
std::expected<PermissionManifest, std::string> read_manifest(std::string_view json_text) {
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::unexpected("a permission manifest is a JSON object");
  }
  PermissionManifest manifest;
  for (const auto& [identifier, body] : doc.items()) {
    if (!body.is_object()) return std::unexpected("permission " + identifier + " is no object");
    auto allowed = string_list(body, "allow");
    auto denied = string_list(body, "deny");
    if (!allowed) return std::unexpected(allowed.error());
    if (!denied) return std::unexpected(denied.error());
    manifest.permissions[identifier] = {identifier, *std::move(allowed), *std::move(denied)};
  }
  return manifest;
}

std::expected<AccessControl, std::string> AccessControl::compiled_in() {
  auto manifest = read_manifest(config_files::app_acl_json());
  // Errors are prefixed with the compiled-in file that failed.
  if (!manifest) return std::unexpected("the permission manifest: " + manifest.error());
  auto popover = read_capability(config_files::popover_local_json());
  if (!popover) return std::unexpected("the popover capability: " + popover.error());
  return from(*std::move(manifest), *popover);
}

// The catalogue manifests go in before the popover capability is added, since it may name
// catalogue permissions; a capability that fails to resolve fails the whole construction.
std::expected<AccessControl, std::string> AccessControl::from(PermissionManifest app_manifest,
                                                              const Capability& popover_local) {
  AccessControl control;
  control.manifests_[std::string(kAppManifest)] = std::move(app_manifest);
  for (const Catalogue& catalogue : framework_catalogues()) {
    control.manifests_[std::string(catalogue.key)] = catalogue_manifest(catalogue);
  }
  if (auto added = control.add_capability(popover_local); !added) {
    return std::unexpected(added.error());
  }
  return control;
}

// A capability needs at least one window or web view pattern. With local false and no remote URLs
// there are no contexts, so it adds nothing yet still succeeds.
std::expected<void, std::string> AccessControl::add_capability(const Capability& capability) {
  if (capability.windows.empty() && capability.web_views.empty()) {
    return std::unexpected("capability " + capability.identifier + " names no window");
  }
  std::vector<AccessEntry> contexts;
  if (capability.local) {
    contexts.push_back({true, "", capability.windows, capability.web_views});
  }
  for (const std::string& url : capability.remote_urls) {
    contexts.push_back({false, url, capability.windows, capability.web_views});
  }
  // Resolve everything first so that a bad name changes nothing.
  std::vector<const CommandPermission*> resolved;
  for (const std::string& name : capability.permissions) {
    std::string manifest_key(kAppManifest);
    std::string identifier = name;
    // Split at the last colon: "core:event:allow-listen" gives manifest "core:event" and
    // identifier "allow-listen"; a name with no colon is looked up in the program's manifest.
    if (auto colon = name.rfind(':'); colon != std::string::npos) {
      manifest_key = name.substr(0, colon);
      identifier = name.substr(colon + 1);
    }
    auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) {
      return std::unexpected("capability " + capability.identifier + " names " + name +
                             ", which no manifest holds");
    }
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) {
      return std::unexpected("capability " + capability.identifier + " names " + name +
                             ", which no manifest holds");
    }
    resolved.push_back(&permission->second);
  }
  // Entries are appended, so adding the same capability twice duplicates them; lookups only ask
  // whether any entry matches, so duplicates do not change admission.
  for (const CommandPermission* permission : resolved) {
    for (const std::string& command : permission->allowed) {
      auto& entries = resolved_.allowed[command];
      entries.insert(entries.end(), contexts.begin(), contexts.end());
    }
    for (const std::string& command : permission->denied) {
      auto& entries = resolved_.denied[command];
      entries.insert(entries.end(), contexts.begin(), contexts.end());
    }
  }
  return {};
}

// Deny wins: a command denied for this caller is refused even when also allowed, and a command
// with no matching allow entry is refused as well.
std::expected<void, std::string> AccessControl::admit(std::string_view command,
                                                      const Caller& caller) const {
  if (any_match(resolved_.denied, command, caller) ||
      !any_match(resolved_.allowed, command, caller)) {
    return std::unexpected(refusal_text(command));
  }
  return {};
}

}  // namespace kelpa::shell
