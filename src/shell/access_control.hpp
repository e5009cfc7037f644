#pragma once
// Which page may call which command: the program's permission manifest, the framework's
// catalogues, the resolved table and the admission rule applied to every bridge call.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::shell {

// Name of the program's own manifest in the manifest map.
inline constexpr std::string_view kAppManifest = "__app-acl__";

// Origin of the compiled-in pages; every page under it counts as local.
inline constexpr std::string_view kLocalOrigin = "kelpa-app://localhost";

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// Permissions keyed by identifier, in identifier order.
struct PermissionManifest {
  std::map<std::string, CommandPermission> permissions;
};

// One way a command is admitted. A local entry fits only compiled-in pages; a remote entry
// fits the pages its URL pattern matches.
struct AccessEntry {
  bool local = false;
  std::string url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> web_views;

  bool operator==(const AccessEntry&) const = default;
};

struct ResolvedAccess {
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
};

// A capability as the program fills it. Permission names are either a bare identifier of
// the program's manifest or "<catalogue>:<identifier>".
struct Capability {
  std::string identifier;
  std::string description;
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> web_views;
  std::vector<std::string> permissions;
};

// Who is calling: the window and web view by label and the page's committed URL.
struct Caller {
  std::string_view window_label;
  std::string_view web_view_label;
  std::string_view page_url;
};

// "allow-" followed by the command name with every "_" replaced by "-".
std::string permission_id(std::string_view command);

// '*' matches any run of bytes (also none); every other byte matches itself exactly.
bool glob_match(std::string_view pattern, std::string_view text);

// The refusal text of a command the tables do not admit.
std::string refusal_text(std::string_view command);

// Reads a capability file (the form of config/popover-local.json).
std::expected<Capability, std::string> read_capability(std::string_view json_text);

// Reads a permission manifest file (the form of config/app_acl.json).
std::expected<PermissionManifest, std::string> read_manifest(std::string_view json_text);

class AccessControl {
 public:
  // The program's manifest, the framework's catalogues and the compiled-in popover capability.
  static std::expected<AccessControl, std::string> compiled_in();

  static std::expected<AccessControl, std::string> from(PermissionManifest app_manifest,
                                                        const Capability& popover_local);

  // Resolves every permission of the capability against the manifests and adds its entries.
  // An unknown permission refuses the whole capability and leaves the tables unchanged.
  std::expected<void, std::string> add_capability(const Capability& capability);

  // Admitted, or refused with the refusal text.
  std::expected<void, std::string> admit(std::string_view command, const Caller& caller) const;

  const ResolvedAccess& resolved() const { return resolved_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  ResolvedAccess resolved_;
};

}  // namespace kelpa::shell
