// Draws the share box: the border ring, the caption bar with its close and play/pause buttons
// and title, and the resize highlight, into the window's pixels.
#pragma once

#include <cairo.h>

#include <map>
#include <optional>
#include <string>

#include "gui/font.h"
#include "gui/image.h"
#include "platform/appkit.h"
#include "share_box_icons.h"

namespace trellune_native::share_box {

// Everything the picture depends on; the window is redrawn when it changes.
struct Look {
  platform::Size size;
  double scale = 1;  // pixels per point
  bool playing = true;
  bool closeHovered = false;
  bool playPauseHovered = false;
  std::optional<platform::Rect> highlight;  // content points, bottom-left origin
  std::string title;
  friend bool operator==(const Look&, const Look&) = default;
};

// The dark appearance's system colours the controls use.
inline constexpr platform::Color kBorderColor{1.0, 0.8, 0.0, 0.75};
inline constexpr platform::Color kCaptionColor{0.165, 0.165, 0.165, 1.0};
inline constexpr platform::Color kSystemRed{255 / 255.0, 69 / 255.0, 58 / 255.0, 1.0};
inline constexpr platform::Color kControlAccent{10 / 255.0, 132 / 255.0, 255 / 255.0, 1.0};
inline constexpr platform::Color kWhite{1, 1, 1, 1};
inline constexpr platform::Color kBlack{0, 0, 0, 1};
inline constexpr double kTitleFontSize = 10.2;

// The close button's X is drawn in the button's own red, so it shows only on hover (black);
// the play/pause icon is white, in the accent colour on hover.
platform::Color closeIconColor(bool hovered);
platform::Color playPauseIconColor(bool hovered);

class Painter {
 public:
  Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  platform::PixelBuffer draw(const Look& look);

 private:
  void paint(cairo_t* cr, const Look& look);
  // The title as the label's width holds it: whole, else cut after a word with an ellipsis,
  // else nothing (never a clipped glyph).
  std::string fittedTitle(const std::string& title, float width) const;
  const gui::Image* icon(Icon icon, platform::Color color, int width, int height);

  gui::FontBook fonts_;
  std::map<std::string, std::optional<gui::Image>> icons_;  // by tinted drawing and size
};

}  // namespace trellune_native::share_box
