/*
 * Paints the share box into a pixel buffer with cairo. draw hands a canvas to paint, which takes
 * the control frames for the Look's size and draws each layer over the last: the clip to the
 * rounded box, the border ring, the caption bar, the resize highlight, the close button, the
 * play/pause glyph, then the title. Frames arrive in bottom-left-origin points and are flipped to
 * the canvas's top-left origin before drawing. The Painter keeps its font book and its rendered
 * icons between draws, so it is built once and reused.
 */
#include "share_box_view.h"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gui/render.h"
#include "share_box_layout.h"
#include "sharing-tabs/assets/assets.h"
#include "system_log.h"

namespace trellune_native::share_box {

namespace {

using platform::Rect;

gui::Color toGui(platform::Color c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
          static_cast<float>(c.alpha)};
}

void setColor(cairo_t* cr, platform::Color c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// The canvas is drawn from the top-left corner; the controls are placed from the bottom-left.
gui::Rect flipped(Rect r, double height) {
  // Only y changes: the rectangle's top edge becomes its distance from the canvas top, so a
  // 24-point strip at y 76 in a 100-point-high box lands at y 0.
  return {static_cast<float>(r.x()), static_cast<float>(height - r.max_y()),
          static_cast<float>(r.width()), static_cast<float>(r.height())};
}

gui::Rect outline(const Look& look) {
  return {0, 0, static_cast<float>(look.size.width), static_cast<float>(look.size.height)};
}

// Nothing is drawn outside the box's rounded shape.
void clipToBox(cairo_t* cr, const Look& look, double radius) {
  // Everything painted afterwards stays inside this path, so the outside of each rounded corner
  // stays transparent.
  gui::rounded_rectangle(cr, outline(look), gui::Corners::all(static_cast<float>(radius)));
  cairo_clip(cr);
}

void drawBorder(cairo_t* cr, const Look& look, double radius) {
  const gui::Rect outer = outline(look);
  const float w = static_cast<float>(kBorderWidth);
  const float r = static_cast<float>(radius);
  // The outer and inner rounded rectangles form one path; with the even-odd rule below, only the
  // band between them is filled, a ring kBorderWidth wide. The inner radius is the outer one less
  // the width (10 becomes 7), never below zero.
  gui::rounded_rectangle(cr, outer, gui::Corners::all(r));
  // A box 6 points or less across has no inner path, so the whole box is filled.
  if (outer.width > 2 * w && outer.height > 2 * w)
    gui::rounded_rectangle(cr, {w, w, outer.width - 2 * w, outer.height - 2 * w},
                           gui::Corners::all(std::max(0.0f, r - w)));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  setColor(cr, kBorderColor);
  cairo_fill(cr);
  // The winding rule is put back so later fills of single shapes are not affected.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void drawCaptionBar(cairo_t* cr, const Look& look, Rect frame) {
  const float r = static_cast<float>(kCornerRadius);
  // Only two of the four corners are rounded; the other two stay square.
  gui::rounded_rectangle(cr, flipped(frame, look.size.height), {r, r, 0, 0});
  setColor(cr, kCaptionColor);
  cairo_fill(cr);
}

void drawImage(cairo_t* cr, const gui::Image& image, gui::Rect box) {
  cairo_save(cr);
  cairo_translate(cr, box.x, box.y);
  // Maps the image's pixel size onto the box, so an icon rendered at 24 pixels fills a 12-point
  // button at scale 2.
  cairo_scale(cr, box.width / image.width(), box.height / image.height());
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

int pixels(double points, double scale) {
  // Points times scale, rounded, and never below one pixel: 12 points at scale 2 gives 24, while
  // 0.3 points at scale 1 gives 1, not 0.
  return std::max(1, static_cast<int>(std::lround(points * scale)));
}

// A round button's disc (both buttons are circles: their corner radius is half their side).
void buttonDisc(cairo_t* cr, const gui::Rect& button) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, button.x + button.width / 2, button.y + button.height / 2, button.width / 2, 0,
            2 * M_PI);
  cairo_close_path(cr);
}

// The resize highlight, under the buttons and clear of them.
void drawHighlight(cairo_t* cr, const Look& look, const ControlFrames& frames) {
  const double h = look.size.height;
  cairo_save(cr);
  // The whole box plus each button's disc, clipped with the even-odd rule, leaves holes where the
  // buttons are, so the highlight never covers them.
  cairo_rectangle(cr, 0, 0, look.size.width, h);
  for (const auto& button : {frames.closeButton, frames.playPauseButton})
    if (button) buttonDisc(cr, flipped(*button, h));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  gui::rounded_rectangle(cr, flipped(*look.highlight, h), gui::Corners::all(2));
  // The border colour at 0.3 alpha, whatever the border's own alpha.
  setColor(cr, {kBorderColor.red, kBorderColor.green, kBorderColor.blue, 0.3});
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

platform::Color closeIconColor(bool hovered) {
  return hovered ? kBlack : kSystemRed;
}

platform::Color playPauseIconColor(bool hovered) {
  return hovered ? kControlAccent : kWhite;
}

// A font that fails to load is only logged; the painter is still built and the label falls back to
// what the font book can shape.
Painter::Painter() {
  // The label asks for Inter Medium, then Inter, then the system font at medium weight. Inter
  // is not carried; the system font here is the overlay's IBM Plex Sans Medium.
  if (auto loaded = fonts_.load(sharing_tabs::assets::font_ibm_plex_sans_medium()); !loaded)
    system_log("Share box: the title font could not be loaded: {}", loaded.error_message());
}

std::string Painter::fittedTitle(const std::string& title, float width) const {
  const auto fits = [&](std::string_view text) {
    return fonts_.shape(text, static_cast<float>(kTitleFontSize), gui::Weight::Medium).width <=
           width;
  };
  if (fits(title)) return title;
  // Cuts at each space from the last one backwards, so the longest shortened title that fits wins.
  // "Design review notes" tries "Design review…" and then "Design…". A space at index 0 is not
  // tried, since it would leave only the ellipsis.
  for (size_t end = title.rfind(' '); end != std::string::npos && end > 0;
       end = title.rfind(' ', end - 1)) {
    std::string shorter = title.substr(0, end) + "\u2026";
    if (fits(shorter)) return shorter;
  }
  // Nothing fits, not even the first word with an ellipsis.
  return {};
}

const gui::Image* Painter::icon(Icon which, platform::Color color, int width, int height) {
  std::string svg = tintedSvg(iconSvg(which), color);
  // The key holds the pixel size and the whole tinted drawing, so each colour and size is rendered
  // once and reused.
  std::string key = fmt::format("{}x{}:{}", width, height, svg);
  auto it = icons_.find(key);
  // An empty result is stored as well, so a failed render is not retried and keeps returning null.
  if (it == icons_.end()) it = icons_.emplace(key, iconImage(svg, width, height)).first;
  return it->second ? &*it->second : nullptr;
}

platform::PixelBuffer Painter::draw(const Look& look) {
  return gui::draw_pixels(
      {static_cast<float>(look.size.width), static_cast<float>(look.size.height)}, look.scale,
      [&](cairo_t* cr) { paint(cr, look); });
}

void Painter::paint(cairo_t* cr, const Look& look) {
  const double h = look.size.height;
  const ControlFrames frames = controlFrames(look.size);

  // The clip comes first so that every later layer is cut to the rounded shape.
  clipToBox(cr, look, frames.cornerRadius);
  drawBorder(cr, look, frames.cornerRadius);
  if (frames.captionBar) drawCaptionBar(cr, look, *frames.captionBar);
  // The highlight goes before the buttons so they are painted over it.
  if (look.highlight) drawHighlight(cr, look, frames);

  // Close: a red dot whose X shows on hover.
  if (frames.closeButton) {
    const gui::Rect close = flipped(*frames.closeButton, h);
    // The red disc is filled on every draw; only the icon drawn over it changes with hover.
    buttonDisc(cr, close);
    setColor(cr, kSystemRed);
    cairo_fill(cr);
    if (auto* x = icon(Icon::Close, closeIconColor(look.closeHovered),
                       pixels(close.width, look.scale), pixels(close.height, look.scale)))
      drawImage(cr, *x, close);
  }

  if (frames.playPauseButton) {
    const gui::Rect playPause = flipped(*frames.playPauseButton, h);
    // While playing, the button shows the pause glyph. This button has no disc of its own, only
    // the glyph.
    if (auto* glyph =
            icon(look.playing ? Icon::Pause : Icon::Play, playPauseIconColor(look.playPauseHovered),
                 pixels(playPause.width, look.scale), pixels(playPause.height, look.scale)))
      drawImage(cr, *glyph, playPause);
  }

  // The title, centred, over a faint shadow one point below; shortened to what fits.
  if (frames.titleLabel) {
    const gui::Rect label = flipped(*frames.titleLabel, h);
    const std::string text = fittedTitle(look.title, label.width);
    // The title is the last layer, so returning here skips nothing else.
    if (text.empty()) return;
    const float size = static_cast<float>(kTitleFontSize);
    const gui::ShapedText run = fonts_.shape(text, size, gui::Weight::Medium);
    // Centred across the label: for a 100-point label and a 60-point run, the line starts 20
    // points in.
    const gui::Rect line{label.x + (label.width - run.width) / 2, label.y, run.width, label.height};
    cairo_save(cr);
    // The clip reaches one point above and below the label so that the shadow, drawn one point
    // lower, is not cut off.
    cairo_rectangle(cr, label.x, label.y - 1, label.width, label.height + 2);
    cairo_clip(cr);
    gui::draw_text(cr, run, {line.x, line.y + 1, line.width, line.height}, size,
                   toGui({0, 0, 0, 0.3}));
    gui::draw_text(cr, run, line, size, toGui(kWhite));
    cairo_restore(cr);
  }
}

}  // namespace trellune_native::share_box
