#pragma once
// The compiled-in configuration: constants of the build, assembled once at start-up
// into an immutable context that is shared read-only by every thread.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/base_url.hpp"

namespace kelpa::app {

inline constexpr std::string_view kIdentifier = "work.kelpa.timer";
inline constexpr std::string_view kProductName = "Kelpa Timer";
inline constexpr std::string_view kVersion = "0.4.0";
// The operating system's name wherever the service or the front end is told it.
inline constexpr std::string_view kPlatformName = "linux";
inline constexpr std::string_view kArchitecture = "x86_64";
// The service's built-in origin; update checks always go here, whatever KELPA_URL says.
inline constexpr std::string_view kServiceOrigin = api::kDefaultBaseUrl;

// The one window the configuration defines, "popover". Sizes are logical pixels;
// an unset optional means the key is absent and the shell's default applies.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool use_https_scheme = false;
  bool operator==(const WindowConfig&) const = default;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::string dev_server_url;
  std::string frontend_dir;
  std::vector<std::string> bundle_icons;
  // Facility sections by name: "deep-link" and "updater".
  std::map<std::string, nlohmann::json, std::less<>> plugins;
  // Test builds only: the updater may also use plain http on 127.0.0.1.
  bool updater_loopback_http = false;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
};

// The whole context, from the build's constants.
AppContext build_app_context();

// The "popover" definition of the configuration, or none.
const WindowConfig* find_window_config(const AppConfig& config, std::string_view label);

// The ten directives of the compiled-in pages' policy, with one 'sha256-...' source per
// compiled-in script added to "script-src".
std::string build_content_security_policy(std::span<const std::string> script_hashes = {});

// The update endpoint template: the built-in origin, the update path and its placeholders.
std::string update_endpoint_template();

// The first of the configured updater endpoints; empty when there is none.
std::string configured_update_endpoint(const AppConfig& config);

// The configured updater key when it is a JSON string with something besides white
// space in it; otherwise none, and no update is ever looked for.
std::optional<std::string> updater_public_key(const AppConfig& config);

// "X.Y.Z" with decimal parts; none for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace kelpa::app
