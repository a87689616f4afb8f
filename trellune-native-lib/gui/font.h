// Fonts loaded from bytes (FreeType faces, HarfBuzz shaping) and shaped lines of text. Characters
// the loaded faces lack are drawn with the system's fonts (found through fontconfig), and text
// in right-to-left scripts is laid out in its visual order (FriBidi).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellune-shared/result.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace gui {

enum class Weight { Medium, Bold };

struct Glyph {
  uint32_t index = 0;
  float x = 0;  // pen position from the line's origin, in points at the shaped size
  float y = 0;
  // The face the glyph belongs to (owned by the FontBook); null: the line's `face`.
  cairo_font_face_t* face = nullptr;
};

struct ShapedText {
  std::vector<Glyph> glyphs;  // left to right as drawn
  float width = 0;            // advance of the whole line
  float ascent = 0;           // above the baseline, at the shaped size (the loaded face's)
  float descent = 0;
  cairo_font_face_t* face = nullptr;  // the loaded face; null when no font is loaded
};

// The fonts an application loaded, by family and weight, and the system fonts that stand in
// for characters they lack. Faces live as long as the book. Safe to use from several threads.
class FontBook {
 public:
  FontBook();
  ~FontBook();
  FontBook(const FontBook&) = delete;
  FontBook& operator=(const FontBook&) = delete;

  // Loads a font file (TrueType, OpenType, WOFF, WOFF2) from bytes that outlive the book.
  // The weight comes from the face's own style (bold or not).
  trellune_shared::Result<void> load(std::span<const uint8_t> bytes);

  // Shapes one line. The face for a weight: that weight when loaded, else any loaded face, else
  // none (the line is then empty). A character the face lacks comes from the first system font
  // that has it, preferring the Noto families (and a colour emoji font for emoji); each run of
  // one font, script and direction is shaped on its own and the runs are placed in the order
  // the Unicode bidirectional algorithm gives them.
  ShapedText shape(std::string_view text, float size, Weight weight) const;
  bool has_fonts() const;
  // "IBM Plex Sans Bold", ... of each loaded face, in load order.
  std::vector<std::string> loaded_names() const;
  // The family and style of the face each glyph of a shaped line comes from, in the glyphs'
  // order ("IBM Plex Sans Medium", "Noto Sans CJK JP Regular", ...).
  std::vector<std::string> face_names(const ShapedText& text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui
