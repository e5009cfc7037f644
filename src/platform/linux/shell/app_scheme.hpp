#pragma once
// The "kelpa-app" scheme: the compiled-in files, served from "kelpa-app://localhost/".

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_table.hpp"

namespace kelpa::platform::linux_desktop {

inline constexpr const char* kAppScheme = "kelpa-app";
inline constexpr const char* kAppHost = "localhost";

// A page of the compiled-in files, "kelpa-app://localhost/...".
bool is_app_page(std::string_view url);

struct AppSchemeFiles {
  shell::AssetTable assets;
  // Sent as the Content-Security-Policy header of every HTML page, with the script hashes.
  std::string content_security_policy;
  // The first state handed in with a page that `view` loads, or none; UI thread.
  std::function<std::optional<std::string>(WebKitWebView* view)> first_state = {};
};

// Registers the scheme on `context` as secure and CORS-enabled. `files` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AppSchemeFiles& files);

}  // namespace kelpa::platform::linux_desktop
