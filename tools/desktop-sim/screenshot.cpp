// The whole desktop as a picture: displays where they are laid out, a wallpaper, windows back
// to front (scene windows as placeholder chrome with their titles and the text typed into them,
// process windows with the pixels they drew), and the pointer.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include "server.h"

namespace desktop_sim {

using namespace platform;

namespace {

// A colour for a window from its id, so neighbouring windows are told apart.
void window_colour(cairo_t* cr, WindowId id) {
  static constexpr double kPalette[][3] = {{0.96, 0.96, 0.94}, {0.85, 0.92, 0.98},
                                           {0.98, 0.91, 0.82}, {0.88, 0.96, 0.86},
                                           {0.95, 0.86, 0.93}, {0.90, 0.88, 0.98}};
  const auto& c = kPalette[id % 6];
  cairo_set_source_rgb(cr, c[0], c[1], c[2]);
}

// The text typed into a scene window, line by line below its title bar, clipped to the window.
void draw_typed_text(cairo_t* cr, const Rect& body, const std::string& text) {
  if (text.empty() || body.width() <= 16 || body.height() <= 16) return;
  cairo_save(cr);
  cairo_rectangle(cr, body.x(), body.y(), body.width(), body.height());
  cairo_clip(cr);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  constexpr double line_height = 18;
  double y = body.y() + line_height;
  for (size_t start = 0; start <= text.size() && y < body.max_y() + line_height; y += line_height) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    cairo_move_to(cr, body.x() + 10, y);
    cairo_show_text(cr, line.c_str());
    start = end + 1;
  }
  cairo_restore(cr);
}

void draw_scene_window(cairo_t* cr, const sim::WindowSpec& w, const std::string& typed) {
  const Rect& b = w.bounds;
  window_colour(cr, w.id);
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_fill(cr);
  double bar = std::min(22.0, b.height());
  cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
  cairo_rectangle(cr, b.x(), b.y(), b.width(), bar);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
  cairo_stroke(cr);
  if (w.name && bar >= 12) {
    cairo_save(cr);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), bar);
    cairo_clip(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, b.x() + 8, b.y() + bar - 6);
    cairo_show_text(cr, w.name->c_str());
    cairo_restore(cr);
  }
  draw_typed_text(cr, Rect::make(b.x(), b.y() + bar, b.width(), b.height() - bar), typed);
}

// The window server shows nothing outside the rounded corners of a window's corner mask.
void clip_to_corner_mask(cairo_t* cr, const sim::WindowSpec& w) {
  const Rect& b = w.bounds;
  const double r = std::min({w.corner_mask, b.width() / 2, b.height() / 2});
  if (!(r > 0)) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.max_x() - r, b.y() + r, r, -M_PI / 2, 0);
  cairo_arc(cr, b.max_x() - r, b.max_y() - r, r, 0, M_PI / 2);
  cairo_arc(cr, b.x() + r, b.max_y() - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, b.x() + r, b.y() + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_clip(cr);
}

void draw_process_window(cairo_t* cr, const sim::WindowSpec& w) {
  const PixelBuffer& p = w.contents;
  if (p.argb.empty() || p.width == 0 || p.height == 0) return;  // nothing drawn yet
  // A degenerate frame would leave the whole picture's context in an error state.
  if (!(w.bounds.width() > 0 && w.bounds.height() > 0)) return;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(p.width));
  if (stride != static_cast<int>(p.width) * 4) return;
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p.argb.data()));
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_ARGB32, static_cast<int>(p.width), static_cast<int>(p.height), stride);
  cairo_save(cr);
  clip_to_corner_mask(cr, w);
  cairo_translate(cr, w.bounds.x(), w.bounds.y());
  // The pixels may be at the backing scale: they fill the window's frame.
  cairo_scale(cr, w.bounds.width() / p.width, w.bounds.height() / p.height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint_with_alpha(cr, std::clamp(w.alpha, 0.0, 1.0));
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

void draw_pointer(cairo_t* cr, Point p) {
  cairo_move_to(cr, p.x, p.y);
  cairo_line_to(cr, p.x, p.y + 16);
  cairo_line_to(cr, p.x + 4.5, p.y + 12);
  cairo_line_to(cr, p.x + 11, p.y + 11);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

trellune_shared::Result<std::vector<uint8_t>> render_png(const sim::Desktop& desktop) {
  std::vector<DisplayId> displays = desktop.online_displays();
  if (displays.empty()) return trellune_shared::make_error("the desktop has no display");
  Rect all = desktop.display_bounds(displays.front());
  double min_x = all.x(), min_y = all.y(), max_x = all.max_x(), max_y = all.max_y();
  for (DisplayId id : displays) {
    Rect r = desktop.display_bounds(id);
    min_x = std::min(min_x, r.x());
    min_y = std::min(min_y, r.y());
    max_x = std::max(max_x, r.max_x());
    max_y = std::max(max_y, r.max_y());
  }
  int width = static_cast<int>(std::ceil(max_x - min_x));
  int height = static_cast<int>(std::ceil(max_y - min_y));
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000)
    return trellune_shared::make_error("the display layout is too large to draw");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);  // outside every display
  cairo_paint(cr);
  cairo_translate(cr, -min_x, -min_y);
  for (DisplayId id : displays) {
    Rect r = desktop.display_bounds(id);
    cairo_pattern_t* wallpaper = cairo_pattern_create_linear(r.x(), r.y(), r.x(), r.max_y());
    cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.16, 0.32, 0.52);
    cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.30, 0.18, 0.42);
    cairo_set_source(cr, wallpaper);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr);
    cairo_pattern_destroy(wallpaper);
  }
  // Only what is on screen, back to front.
  auto on_screen = desktop.window_list(window_list_option::kOnScreenOnly, 0, sim::Caller{});
  std::vector<WindowId> order = on_screen.value_or(std::vector<WindowId>{});
  std::reverse(order.begin(), order.end());
  for (WindowId id : order) {
    auto w = desktop.window(id);
    // Desktop elements (the Finder's desktop window) are the wallpaper itself.
    if (!w || w->alpha <= 0 || w->level <= window_level::kDesktopIcon) continue;
    if (w->created_by_system) {
      draw_process_window(cr, *w);
    } else {
      draw_scene_window(cr, *w, desktop.typed_text(id));
    }
  }
  draw_pointer(cr, desktop.pointer());
  cairo_destroy(cr);
  std::vector<uint8_t> png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return trellune_shared::make_error(std::string("PNG: ") + cairo_status_to_string(status));
  return png;
}

void release_drawing_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace desktop_sim
