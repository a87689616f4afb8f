// Plain geometry and colour values of the toolkit, in logical points with a top-left origin.
#pragma once

namespace gui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // Closed on every edge, as the platform's own hit tests for points on window edges.
  bool contains(Point p) const {
    return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
  }
  Size size() const { return {width, height}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Padding {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  static constexpr Padding all(float v) { return {v, v, v, v}; }
  static constexpr Padding symmetric(float vertical, float horizontal) {
    return {vertical, horizontal, vertical, horizontal};
  }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  friend bool operator==(const Padding&, const Padding&) = default;
};

// Radii of the four corners, clockwise from the top left.
struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  static constexpr Corners all(float r) { return {r, r, r, r}; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

// Straight (not premultiplied) RGBA, components 0..1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  static constexpr Color rgb8(int red, int green, int blue, float alpha = 1) {
    return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha};
  }
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace gui
