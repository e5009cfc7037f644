/*
 * Opens links and files with the desktop's default handler through GIO, after a scheme check. A
 * path becomes an absolute file URI and goes through the same check as any link. Failures come
 * back as text.
 */
#include "platform/linux/gio_opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "platform/linux/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {

bool opener_allows(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  constexpr std::array<std::string_view, 5> allowed = {"http", "https", "mailto", "tel", "file"};
  return std::ranges::find(allowed, scheme) != allowed.end();
}

std::expected<void, std::string> GioOpener::open_url(const std::string& url) {
  if (!opener_allows(url)) {
    return std::unexpected(
        std::string("Kelpa Timer opens only web, mail, telephone and file links"));
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return std::unexpected(take_message(error));
  }
  return {};
}

std::expected<void, std::string> GioOpener::open_path(const std::filesystem::path& path) {
  GError* error = nullptr;
  std::error_code failure;
  std::filesystem::path full = std::filesystem::absolute(path, failure);
  if (failure) return std::unexpected(failure.message());
  // The path is made absolute first because g_filename_to_uri accepts only absolute paths.
  GCharPtr uri(g_filename_to_uri(full.c_str(), nullptr, &error));
  if (!uri) return std::unexpected(take_message(error));
  return open_url(uri.get());
}

}  // namespace kelpa::platform::linux_desktop
