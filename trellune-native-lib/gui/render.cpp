/*
 * Renders a finished layout into pixels: draw_pixels wraps a zeroed buffer in a cairo image
 * surface scaled to points, and render hands it a Painter that walks the layout tree, dispatching
 * on each element's variant. Text colour passes down the walk and containers may replace it; the
 * hover and press paths choose a button's tint. The rounded-rectangle and glyph helpers are public
 * and used by the painter too.
 */
#include "gui/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace gui {
namespace {

void set_color(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

class Painter {
 public:
  Painter(cairo_t* cr, const FontBook& fonts, const Interaction& interaction)
      : cr_(cr), fonts_(fonts), interaction_(interaction) {}

  void paint(const LayoutNode& node, Color text_color) {
    std::visit([&](const auto& n) { draw(n, node, text_color); }, node.element->node);
  }

 private:
  void children(const LayoutNode& node, Color text_color) {
    for (const auto& child : node.children)
      paint(child, text_color);
  }

  // Shaped again with the same content, size and weight as in layout, so the glyphs match the
  // measured width.
  void draw(const TextNode& n, const LayoutNode& node, Color text_color) {
    ShapedText run = fonts_.shape(n.content, n.size, n.weight);
    draw_text(cr_, run, node.bounds, n.size, n.color.value_or(text_color));
  }

  void draw(const ImageNode& n, const LayoutNode& node, Color) {
    if (!n.image.surface() || n.image.width() <= 0 || n.image.height() <= 0) return;
    const Rect& b = node.bounds;
    // Scaled into the box keeping its proportions, centred.
    const double scale = std::min(b.width / n.image.width(), b.height / n.image.height());
    const double w = n.image.width() * scale;
    const double h = n.image.height() * scale;
    cairo_save(cr_);
    cairo_translate(cr_, b.x + (b.width - w) / 2, b.y + (b.height - h) / 2);
    cairo_scale(cr_, scale, scale);
    cairo_set_source_surface(cr_, n.image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void draw(const SpaceNode&, const LayoutNode&, Color) {}

  void draw(const RowNode&, const LayoutNode& node, Color text_color) {
    children(node, text_color);
  }

  void draw(const ColumnNode&, const LayoutNode& node, Color text_color) {
    children(node, text_color);
  }

  void draw(const ContainerNode& n, const LayoutNode& node, Color text_color) {
    // The background is filled before the children so they paint over it.
    if (n.background && n.background->a > 0) {
      rounded_rectangle(cr_, node.bounds, n.radius);
      set_color(cr_, *n.background);
      cairo_fill(cr_);
    }
    if (!n.clip) {
      children(node, n.text_color.value_or(text_color));
      return;
    }
    // The clip lives between save and restore so it ends with this container and does not reach
    // its siblings.
    cairo_save(cr_);
    rounded_rectangle(cr_, node.bounds, n.radius);
    cairo_clip(cr_);
    children(node, n.text_color.value_or(text_color));
    cairo_restore(cr_);
  }

  void draw(const ButtonNode& n, const LayoutNode& node, Color text_color) {
    Color tint = n.style.normal;
    // Pressed wins over hovered; a button without an `on_press` handler always keeps its normal
    // tint.
    if (n.on_press && interaction_.pressed == node.path) {
      tint = n.style.pressed;
    } else if (n.on_press && interaction_.hovered == node.path) {
      tint = n.style.hovered;
    }
    if (tint.a > 0) {
      rounded_rectangle(cr_, node.bounds, n.style.radius);
      set_color(cr_, tint);
      cairo_fill(cr_);
    }
    children(node, text_color);
  }

  void draw(const CustomNode& n, const LayoutNode& node, Color text_color) {
    if (!n.widget) return;
    DrawContext context{cr_, fonts_, text_color};
    // Save and restore keep any state the widget changes from leaking into later drawing.
    cairo_save(cr_);
    n.widget->draw(context, node.bounds);
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  const FontBook& fonts_;
  const Interaction& interaction_;
};

}  // namespace

void rounded_rectangle(cairo_t* cr, Rect r, Corners radius) {
  // Radii are clamped to half the shorter side so arcs cannot overlap: a 40 by 20 box asking 15
  // gets 10. Negative radii become 0, leaving a sharp corner.
  const double limit = std::min(r.width, r.height) / 2;
  auto clamp = [&](float v) { return std::clamp<double>(v, 0, limit); };
  const double tl = clamp(radius.top_left), tr = clamp(radius.top_right);
  const double br = clamp(radius.bottom_right), bl = clamp(radius.bottom_left);
  const double x = r.x, y = r.y, w = r.width, h = r.height;
  constexpr double pi = std::numbers::pi;
  // A new sub-path keeps the shape from joining an earlier current point; arcs go clockwise from
  // the top right in cairo's downward y.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - tr, y + tr, tr, -pi / 2, 0);
  cairo_arc(cr, x + w - br, y + h - br, br, 0, pi / 2);
  cairo_arc(cr, x + bl, y + h - bl, bl, pi / 2, pi);
  cairo_arc(cr, x + tl, y + tl, tl, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void draw_text(cairo_t* cr, const ShapedText& run, Rect box, float size, Color color) {
  if (!run.face || run.glyphs.empty()) return;
  // Centres the ascent-plus-descent box: a 20-point box with ascent 12 and descent 4 puts the
  // baseline 2 + 12 = 14 below its top.
  const double baseline = box.y + (box.height - (run.ascent + run.descent)) / 2 + run.ascent;
  cairo_save(cr);
  cairo_set_font_size(cr, size);
  set_color(cr, color);
  // One call per stretch of glyphs from the same face (a fallback font's glyphs have their own).
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(run.glyphs.size());
  for (size_t start = 0; start < run.glyphs.size();) {
    cairo_font_face_t* face = run.glyphs[start].face ? run.glyphs[start].face : run.face;
    glyphs.clear();
    size_t end = start;
    // Gathers glyphs until the face changes; `end` then becomes the next stretch's start.
    for (; end < run.glyphs.size(); ++end) {
      const Glyph& g = run.glyphs[end];
      if ((g.face ? g.face : run.face) != face) break;
      glyphs.push_back({g.index, box.x + g.x, baseline + g.y});
    }
    cairo_set_font_face(cr, face);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    start = end;
  }
  cairo_restore(cr);
}

platform::PixelBuffer draw_pixels(Size size, double scale,
                                  const std::function<void(cairo_t*)>& draw) {
  platform::PixelBuffer out;
  // Pixel size is rounded, so 100.3 points at scale 2 gives 201 pixels; negative sizes become 0.
  out.width = static_cast<uint32_t>(std::lround(std::max(0.0, size.width * scale)));
  out.height = static_cast<uint32_t>(std::lround(std::max(0.0, size.height * scale)));
  out.argb.assign(static_cast<size_t>(out.width) * out.height, 0);
  // A zero-area canvas returns an empty buffer without making a surface.
  if (out.argb.empty()) return out;
  // Cairo draws straight into the buffer; its ARGB32 rows are 4-byte pixels with no padding.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(out.argb.data()), CAIRO_FORMAT_ARGB32,
      static_cast<int>(out.width), static_cast<int>(out.height),
      static_cast<int>(out.width * sizeof(uint32_t)));
  cairo_t* cr = cairo_create(surface);
  // Scaling the context lets `draw` work in points.
  cairo_scale(cr, scale, scale);
  draw(cr);
  cairo_destroy(cr);
  // The surface only borrows the buffer, so destroying it leaves the pixels in `out`; the flush
  // first writes any pending drawing.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return out;
}

platform::PixelBuffer render(const LayoutNode& root, Size size, double scale, const FontBook& fonts,
                             const Interaction& interaction, Color text_color) {
  return draw_pixels(size, scale,
                     [&](cairo_t* cr) { Painter(cr, fonts, interaction).paint(root, text_color); });
}

}  // namespace gui
