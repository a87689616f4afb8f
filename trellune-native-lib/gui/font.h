// Fonts loaded from bytes (FreeType faces, HarfBuzz shaping) and shaped runs of text.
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
  float x = 0;  // pen position from the run's origin, in points at the shaped size
  float y = 0;
};

struct ShapedText {
  std::vector<Glyph> glyphs;
  float width = 0;   // advance of the whole run
  float ascent = 0;  // above the baseline, at the shaped size
  float descent = 0;
  cairo_font_face_t* face = nullptr;  // owned by the FontBook; null when no font is loaded
};

// The fonts an application loaded, by family and weight. Faces live as long as the book.
class FontBook {
 public:
  FontBook();
  ~FontBook();
  FontBook(const FontBook&) = delete;
  FontBook& operator=(const FontBook&) = delete;

  // Loads a font file (TrueType, OpenType, WOFF, WOFF2) from bytes that outlive the book.
  // The weight comes from the face's own style (bold or not).
  trellune_shared::Result<void> load(std::span<const uint8_t> bytes);

  // The face for a weight: that weight when loaded, else any loaded face, else none (the run
  // is then empty).
  ShapedText shape(std::string_view text, float size, Weight weight) const;
  bool has_fonts() const;
  // "IBM Plex Sans Bold", ... of each loaded face, in load order.
  std::vector<std::string> loaded_names() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui
