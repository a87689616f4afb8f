// Pixel regions of the backend's own windows, as lists of rectangles in the window's top-left
// pixel coordinates (the form X's shape requests take): where the drawn pixels show,
// the rounded corners of a corner mask, the areas that take clicks.
#pragma once

#include <xcb/xproto.h>

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace platform::x11 {

using Region = std::vector<xcb_rectangle_t>;

// The pixels of a premultiplied ARGB32 image (row by row, `width` pixels a row) whose alpha is
// at least `min_alpha`. Rows with the same runs are merged into taller rectangles.
Region opaque_region(const uint32_t* argb, uint32_t width, uint32_t height, uint8_t min_alpha);

// A width x height rectangle with its four corners cut to quarter circles of `radius` pixels
// (at most half the shorter side): the pixels whose centres lie inside. radius <= 0: the whole
// rectangle.
Region rounded_rectangle(uint32_t width, uint32_t height, double radius);

// The pixels covered by both regions.
Region intersect(const Region& a, const Region& b);

// Rectangles in points (top-left origin, points = pixels) as the pixels they touch, within a
// width x height window; empty and non-finite rectangles give nothing. They may overlap, as the
// rectangles given may: X's regions take the union.
Region pixels_of(const std::vector<Rect>& rects, uint32_t width, uint32_t height);

// How many pixels a region of disjoint rectangles covers.
uint64_t area(const Region& region);

}  // namespace platform::x11
