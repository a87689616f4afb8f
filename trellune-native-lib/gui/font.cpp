#include "gui/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <mutex>

namespace gui {
namespace {

// HarfBuzz positions are in 26.6 fixed point when the font scale is set to size * 64.
constexpr float kUnits = 64.0f;

// The FreeType library outlives every face made from it: cairo may keep a face (and so its
// FreeType face) in its caches after the book is gone.
struct Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct FaceOwner {
  FT_Face face;
  std::shared_ptr<Library> library;
};

// Shaping sets sizes on its own FreeType face; cairo keeps its size state for the face it draws
// with and must never see the size change behind its back, so each font has one of each.
struct Face {
  FT_Face ft = nullptr;  // shaping
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;
  Weight weight = Weight::Medium;
  std::string name;
};

}  // namespace

struct FontBook::Impl {
  std::shared_ptr<Library> library = std::make_shared<Library>();
  std::vector<Face> faces;
  // Shaping sets the face's size; the book may be used from a benchmark's threads too.
  mutable std::mutex mutex;

  const Face* find(Weight weight) const {
    for (const auto& face : faces)
      if (face.weight == weight) return &face;
    return faces.empty() ? nullptr : &faces.front();
  }
};

FontBook::FontBook() : impl_(std::make_unique<Impl>()) {}

FontBook::~FontBook() {
  for (auto& face : impl_->faces) {
    hb_font_destroy(face.hb);
    // The cairo face holds its own reference on the FreeType face (see load).
    cairo_font_face_destroy(face.cairo);
  }
}

trellune_shared::Result<void> FontBook::load(std::span<const uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->library->ft) return trellune_shared::make_error("font library unavailable");
  FT_Face ft = nullptr;
  FT_Face drawn = nullptr;
  const auto size = static_cast<FT_Long>(bytes.size());
  if (FT_New_Memory_Face(impl_->library->ft, bytes.data(), size, 0, &ft) != 0)
    return trellune_shared::make_error("not a font file");
  if (FT_New_Memory_Face(impl_->library->ft, bytes.data(), size, 0, &drawn) != 0) {
    FT_Done_Face(ft);
    return trellune_shared::make_error("not a font file");
  }
  Face face;
  face.ft = ft;
  face.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? Weight::Bold : Weight::Medium;
  face.name = std::string(ft->family_name ? ft->family_name : "") + " " +
              (ft->style_name ? ft->style_name : "");
  face.hb = hb_ft_font_create_referenced(ft);
  FT_Done_Face(ft);  // the HarfBuzz font holds its own reference
  face.cairo = cairo_ft_font_face_create_for_ft_face(drawn, 0);
  // The FreeType face is released when cairo lets go of its face.
  static const cairo_user_data_key_t key{};
  auto* owner = new FaceOwner{drawn, impl_->library};
  auto release = [](void* p) {
    auto* o = static_cast<FaceOwner*>(p);
    FT_Done_Face(o->face);
    delete o;
  };
  if (cairo_font_face_set_user_data(face.cairo, &key, owner, release) != CAIRO_STATUS_SUCCESS) {
    hb_font_destroy(face.hb);
    cairo_font_face_destroy(face.cairo);
    release(owner);
    return trellune_shared::make_error("font face could not be set up");
  }
  impl_->faces.push_back(face);
  return trellune_shared::ok();
}

ShapedText FontBook::shape(std::string_view text, float size, Weight weight) const {
  std::lock_guard lock(impl_->mutex);
  ShapedText out;
  const Face* face = impl_->find(weight);
  if (!face || size <= 0) return out;
  const auto scale = static_cast<int>(size * kUnits);
  hb_font_set_scale(face->hb, scale, scale);
  FT_Set_Char_Size(face->ft, 0, scale, 72, 72);
  hb_ft_font_changed(face->hb);

  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face->hb, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  float pen = 0;
  out.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    out.glyphs.push_back(
        {info[i].codepoint, pen + pos[i].x_offset / kUnits, -pos[i].y_offset / kUnits});
    pen += pos[i].x_advance / kUnits;
  }
  hb_buffer_destroy(buffer);

  hb_font_extents_t extents{};
  hb_font_get_h_extents(face->hb, &extents);
  out.width = pen;
  out.ascent = extents.ascender / kUnits;
  out.descent = -extents.descender / kUnits;
  out.face = face->cairo;
  return out;
}

bool FontBook::has_fonts() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->faces.empty();
}

std::vector<std::string> FontBook::loaded_names() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> names;
  for (const auto& face : impl_->faces)
    names.push_back(face.name);
  return names;
}

}  // namespace gui
