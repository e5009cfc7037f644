#include "platform/linux/deep_links/xdg_deep_links.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/folders.hpp"
#include "platform/linux/xdg/desktop_entry.hpp"
#include "util/atomic_file.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

}  // namespace

XdgDeepLinks::XdgDeepLinks(std::filesystem::path data_home, std::string identifier,
                           std::string name, std::filesystem::path executable,
                           std::vector<std::string> schemes, std::vector<std::string> start_args)
    : data_home_(std::move(data_home)),
      identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      schemes_(std::move(schemes)),
      start_args_(std::move(start_args)) {}

std::filesystem::path XdgDeepLinks::entry_path() const {
  return data_home_ / "applications" / (identifier_ + "-url-handler.desktop");
}

std::string XdgDeepLinks::entry_text() const {
  std::string mime_types;
  for (const std::string& scheme : schemes_) mime_types += "x-scheme-handler/" + scheme + ";";
  // %u is the field code for the one URL; exec_value doubles any '%' of the path itself.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         string_value(name_) +
         "\n"
         "Exec=" +
         exec_value({executable_.string()}) +
         " %u\n"
         "MimeType=" +
         mime_types +
         "\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

std::expected<void, std::string> XdgDeepLinks::register_schemes() {
  if (data_home_.empty()) return std::unexpected(std::string("there is no data folder"));
  auto written = util::write_file_atomically(
      entry_path(), entry_text(),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
          std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  if (!written) return written;
  for (const std::string& scheme : schemes_) {
    if (auto set = set_default_handler(entry_path().filename().string(), scheme); !set) return set;
  }
  return {};
}

std::expected<void, std::string> XdgDeepLinks::register_unanswered_schemes(
    const std::optional<std::string>& system_entry) {
  for (const std::string& scheme : schemes_) {
    if (default_handler_of(scheme)) continue;
    if (system_entry) {
      if (auto set = set_default_handler(*system_entry, scheme); !set) return set;
    } else {
      return register_schemes();
    }
  }
  return {};
}

std::optional<std::string> default_handler_of(const std::string& scheme) {
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (app == nullptr) return std::nullopt;
  const char* id = g_app_info_get_id(app);
  std::optional<std::string> out;
  if (id != nullptr) out = id;
  g_object_unref(app);
  return out;
}

std::expected<void, std::string> set_default_handler(const std::string& desktop_id,
                                                     const std::string& scheme) {
  std::string type = "x-scheme-handler/" + scheme;
  const gchar* argv[] = {"xdg-mime", "default", desktop_id.c_str(), type.c_str(), nullptr};
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected("can't run xdg-mime: " + message);
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    return std::unexpected("xdg-mime could not make " + desktop_id + " the handler of " + scheme +
                           " links");
  }
  return {};
}

std::optional<std::string> system_entry_for(const std::string& identifier,
                                            const std::filesystem::path& executable,
                                            const std::string& scheme) {
  const std::string id = identifier + ".desktop";
  GDesktopAppInfo* entry = g_desktop_app_info_new(id.c_str());
  if (entry == nullptr) return std::nullopt;
  std::optional<std::string> out;
  const char* file = g_desktop_app_info_get_filename(entry);
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(entry));
  bool names_scheme = false;
  for (; types != nullptr && *types != nullptr; ++types) {
    if (*types == "x-scheme-handler/" + scheme) names_scheme = true;
  }
  // Its Exec is the program's name, found on PATH: the same file as the running one.
  gchar* found = g_find_program_in_path(g_app_info_get_executable(G_APP_INFO(entry)));
  std::error_code ec;
  const bool same = found != nullptr && std::filesystem::equivalent(found, executable, ec);
  const auto data_home = platform::data_home();
  const bool per_user = file != nullptr && !data_home.empty() &&
                        std::string_view(file).starts_with(data_home.string() + "/");
  if (names_scheme && same && !per_user) out = id;
  g_free(found);
  g_object_unref(entry);
  return out;
}

std::vector<std::string> XdgDeepLinks::links_among(const std::vector<std::string>& args) const {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::size_t colon = args[i].find(':');
    if (colon == std::string::npos) continue;
    std::string scheme = lower_ascii(std::string_view(args[i]).substr(0, colon));
    if (std::ranges::find(schemes_, scheme) != schemes_.end()) links.push_back(args[i]);
  }
  return links;
}

std::expected<std::vector<std::string>, std::string> XdgDeepLinks::start_urls() {
  return links_among(start_args_);
}

void XdgDeepLinks::announce_from_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> links = links_among(args);
  if (links.empty() || !handler_) return;
  handler_(nlohmann::json(links).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void XdgDeepLinks::set_new_url_handler(std::function<void(const std::string& payload)> handler) {
  handler_ = std::move(handler);
}

}  // namespace kelpa::platform::linux_desktop
