// The notices on a desktop with no handler of text files: they open in a window of the
// program instead of an error.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/opener/gio_opener.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

TEST(TextFileWithoutAHandler, OpensInAWindowOfTheProgram) {
  kelpa::testing::TempFolder temp;
  // Desktop folders that hold no application at all, before GIO reads any.
  setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (temp.path() / "system").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto notices = temp.path() / "third-party-notices.txt";
  std::ofstream(notices) << "Manrope \xc2\xa9 The Manrope Project Authors\n";

  GioOpener opener;
  auto opened = opener.open_text_file(notices, "Kelpa Timer: Licences");
  ASSERT_TRUE(opened) << opened.error();
  GtkWindow* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
    if (title != nullptr && std::string(title) == "Kelpa Timer: Licences") {
      shown = GTK_WINDOW(it->data);
    }
  }
  g_list_free(windows);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(shown))));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  EXPECT_EQ(std::string(text), "Manrope \xc2\xa9 The Manrope Project Authors\n");
  g_free(text);
  gtk_widget_destroy(GTK_WIDGET(shown));
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
