/*
 * Assembles the build's constants into the AppContext and reads values back out of it.
 * build_app_context fills the config with the single popover window, the content security policy,
 * the front-end paths, the icons and the "deep-link" and "updater" sections, and fills the package
 * info. It aborts if kVersion does not parse. In test-seam builds, environment variables may
 * replace the updater's endpoint and key. configured_update_endpoint, updater_public_key and
 * find_window_config read the finished config without changing it.
 */
#include "app/app_config.hpp"

#include <charconv>
#include <cstdlib>

#include "shell/window_labels.hpp"
#include "util/unicode.hpp"

#ifndef KELPA_UPDATER_PUBKEY
// Without a build definition the updater's "pubkey" holds only this text, which updater_public_key
// reports as no key.
#define KELPA_UPDATER_PUBKEY ""
#endif
#ifndef KELPA_TEST_SEAMS
// Off unless the build turns it on, so the environment overrides in build_app_context are left
// out.
#define KELPA_TEST_SEAMS 0
#endif

namespace kelpa::app {
namespace {

// A hidden, frameless, fixed 340 × 560 window that stays on top, shows on every workspace and has
// no taskbar entry.
WindowConfig popover_window() {
  WindowConfig w;
  w.label = std::string(shell::kPopoverLabel);
  w.create = false;  // start-up makes it from a copy of this definition
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = false;
  w.width = 340;
  w.height = 560;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = false;
  w.closable = true;
  w.title = std::string(kProductName);
  w.focus = false;
  w.focusable = true;
  w.transparent = false;
  w.visible = false;
  w.decorations = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.shadow = true;
  w.use_https_scheme = false;
  return w;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // A digit must start each part, so an empty part such as in "1..2" is refused. Leading zeros
    // are read, so "01.2.3" gives 1.2.3.
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // A part too large for 64 bits makes from_chars report out of range, and the text is refused.
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  // Trailing text such as "1.2.3-beta" is refused. "0.4.0" gives 0, 4, 0.
  if (p != end) return std::nullopt;
  return v;
}

std::string build_content_security_policy(std::span<const std::string> script_hashes) {
  std::string script_src = "script-src 'self'";
  for (const auto& hash : script_hashes) {
    // Each hash is appended as given after a space, so it must already be a quoted source.
    script_src += ' ';
    script_src += hash;
  }
  // Our command bridge is no network connection, so pages may connect nowhere.
  const std::string directives[] = {
      "default-src 'self'",     script_src,        "style-src 'self'",
      "img-src 'self' data:",   "font-src 'self'", "connect-src 'none'",
      "object-src 'none'",      "base-uri 'none'", "form-action 'none'",
      "frame-ancestors 'none'",
  };
  std::string policy;
  for (const auto& d : directives) {
    // Directives are joined with "; " with no separator before the first or after the last.
    if (!policy.empty()) policy += "; ";
    policy += d;
  }
  return policy;
}

std::string update_endpoint_template() {
  // The placeholders in double braces are left for the updater to fill in.
  return std::string(kServiceOrigin) +
         "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}";
}

std::string configured_update_endpoint(const AppConfig& config) {
  auto section = config.plugins.find("updater");
  // A missing section, a section that is not an object, a list that is absent, empty or not an
  // array, or a first entry that is not a string all give the empty string.
  if (section == config.plugins.end() || !section->second.is_object()) return {};
  auto endpoints = section->second.find("endpoints");
  if (endpoints == section->second.end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string()) {
    return {};
  }
  return endpoints->front().get<std::string>();
}

std::optional<std::string> updater_public_key(const AppConfig& config) {
  auto section = config.plugins.find("updater");
  if (section == config.plugins.end() || !section->second.is_object()) return std::nullopt;
  auto key = section->second.find("pubkey");
  if (key == section->second.end() || !key->is_string()) return std::nullopt;
  const auto& text = key->get_ref<const std::string&>();
  // A key of white space only counts as absent. Otherwise the untrimmed text is returned.
  if (util::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

const WindowConfig* find_window_config(const AppConfig& config, std::string_view label) {
  // The first window with that label wins. The pointer points into config.windows and is valid
  // only while that vector is unchanged.
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppContext build_app_context() {
  AppContext ctx;
  AppConfig& c = ctx.config;
  c.identifier = std::string(kIdentifier);
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.windows.push_back(popover_window());
  c.content_security_policy = build_content_security_policy();
  c.dev_server_url = "http://localhost:1420/";
  c.frontend_dir = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  nlohmann::json deep_link = nlohmann::json::object();
  deep_link["desktop"]["schemes"] = nlohmann::json::array({"kelpa"});
  c.plugins.emplace("deep-link", std::move(deep_link));
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({update_endpoint_template()});
  updater["pubkey"] = KELPA_UPDATER_PUBKEY;
  updater["windows"]["installMode"] = "passive";
#if KELPA_TEST_SEAMS
  // Test builds only (release builds compile this out): the end-to-end tests point the updater
  // at a fake update service on 127.0.0.1 with a key made for the test run.
  if (const char* endpoint = std::getenv("KELPA_TEST_UPDATE_ENDPOINT")) {
    // The test endpoint replaces the whole endpoint list and also permits plain http on loopback.
    // The test key below is applied on its own.
    updater["endpoints"] = nlohmann::json::array({endpoint});
    c.updater_loopback_http = true;
  }
  if (const char* key = std::getenv("KELPA_TEST_UPDATE_PUBKEY")) updater["pubkey"] = key;
#endif
  c.plugins.emplace("updater", std::move(updater));

  PackageInfo& p = ctx.package;
  p.name = std::string(kProductName);
  auto version = parse_semantic_version(kVersion);
  // kVersion is a compile-time constant, so this fails on every run or on none.
  if (!version) std::abort();  // a defect of the build, never a run-time condition
  p.version = *version;
  p.version_text = std::string(kVersion);
  p.authors = "";
  p.description = "Kelpa Timer: your Kelpa timer in the menu bar";
  p.package_name = "kelpa-timer";
  return ctx;
}

}  // namespace kelpa::app
