#include "platform/linux/webkitgtk/partial_draws.hpp"

namespace kelpa::platform::linux_desktop::partial_draws {
namespace {

// True when `cr` is clipped to rectangles that leave some of `widget` out. A clip that is no
// list of rectangles counts as whole, so that it never asks for draw after draw.
bool draws_part(GtkWidget* widget, cairo_t* cr) {
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool part = clip->status == CAIRO_STATUS_SUCCESS;
  if (part && clip->num_rectangles == 1) {
    const cairo_rectangle_t& r = clip->rectangles[0];
    part = r.x > 0 || r.y > 0 || r.x + r.width < width || r.y + r.height < height;
  }
  cairo_rectangle_list_destroy(clip);
  return part;
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  if (draws_part(widget, cr)) gtk_widget_queue_draw(widget);
  return FALSE;
}

}  // namespace

void draw_whole(WebKitWebView* view) {
  g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
}

}  // namespace kelpa::platform::linux_desktop::partial_draws
