#include "platform/linux/opener/gio_opener.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>

#include "platform/linux/glib/glib_handles.hpp"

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
  GCharPtr uri(g_filename_to_uri(full.c_str(), nullptr, &error));
  if (!uri) return std::unexpected(take_message(error));
  return open_url(uri.get());
}

namespace {

// A plain read-only window with the file's text; it lives until the user closes it.
std::expected<void, std::string> show_text_window(const std::filesystem::path& path,
                                                  const std::string& title) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    return std::unexpected(take_message(error));
  }
  GCharPtr text(g_utf8_make_valid(contents, static_cast<gssize>(length)));
  g_free(contents);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 560);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 12);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 12);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.get(), -1);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_widget_show_all(window);
  return {};
}

}  // namespace

std::expected<void, std::string> GioOpener::open_text_file(const std::filesystem::path& path,
                                                           const std::string& title) {
  GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_type("text/plain", FALSE));
  if (handler) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    if (g_app_info_launch(handler.get(), &files, nullptr, &error)) return {};
    g_clear_error(&error);  // the window below shows the text instead
  }
  return show_text_window(path, title);
}

}  // namespace kelpa::platform::linux_desktop
