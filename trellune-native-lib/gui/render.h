// The software renderer: a laid-out view tree into premultiplied ARGB pixels with cairo.
#pragma once

#include <functional>
#include <string>

#include "gui/layout.h"
#include "platform/appkit.h"

namespace gui {

// Which interactive nodes the pointer is over or holds down (their paths; empty: none).
struct Interaction {
  std::string hovered;
  std::string pressed;
};

// Draws the tree on a transparent canvas of `size` points at `scale` pixels per point. Text
// without an explicit colour takes `text_color` unless a container sets another.
platform::PixelBuffer render(const LayoutNode& root, Size size, double scale, const FontBook& fonts,
                             const Interaction& interaction, Color text_color = {0, 0, 0, 1});

// A transparent canvas of `size` points at `scale` pixels per point: `draw` paints on it with
// cairo in points, and the pixels come back premultiplied ARGB.
platform::PixelBuffer draw_pixels(Size size, double scale,
                                  const std::function<void(cairo_t*)>& draw);

// Adds a rounded rectangle with per-corner radii to the current path.
void rounded_rectangle(cairo_t* cr, Rect r, Corners radius);

// Draws a shaped run with its baseline placed so the line box of `line_height` points is
// centred in `box`.
void draw_text(cairo_t* cr, const ShapedText& run, Rect box, float size, Color color);

}  // namespace gui
